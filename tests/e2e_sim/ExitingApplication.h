#pragma once
// Runs the application that leaves while feeding (ExitingApplication.cpp) as a child process with
// this process's environment, and tells how it ended: its exit status, or the signal that ended it,
// or that it was still running at the bound (it is killed then).

#include <fcntl.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pellix::test::exiting {

// The modes of the application, one a case.
inline const std::vector<const char*>& Modes() {
    static const std::vector<const char*> modes = {"return", "return-after-2", "return-in-2", "exit-in-2", "unload"};
    return modes;
}

// A mode as a test's name: "return-after-2" gives "ReturnAfter2".
inline std::string ModeName(const std::string& mode) {
    std::string name;
    bool upper = true;
    for (char c : mode) {
        if (c == '-') {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

struct Ending {
    bool ended = false;
    bool exited = false;
    int status = -1; // the exit status, or the signal
    std::string output; // what it wrote on stderr and stdout

    bool Clean() const { return ended && exited && status == 0; }
    std::string Describe() const {
        std::ostringstream text;
        if (!ended)
            text << "still running at the bound";
        else if (exited)
            text << "exit status " << status;
        else
            text << "ended by signal " << status << " (" << strsignal(status) << ")";
        text << "\n" << output;
        return text.str();
    }
};

// `output` names the file its output goes to.
inline Ending RunExitingApplication(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::string& output,
                                    std::chrono::seconds limit = std::chrono::seconds(90)) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // This process's environment, but ThreadSanitizer does not report the threads the application
    // leaves unjoined: ending with them is what it does.
    std::vector<std::string> variables;
    std::string threadSanitizer = "TSAN_OPTIONS=report_thread_leaks=0";
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "TSAN_OPTIONS=", 13) == 0)
            threadSanitizer = std::string(*variable) + ":report_thread_leaks=0";
        else
            variables.emplace_back(*variable);
    }
    variables.push_back(threadSanitizer);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    Ending ending;
    const pid_t child = fork();
    if (child < 0)
        return ending;
    if (child == 0) {
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + limit;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == child) {
        ending.ended = true;
        ending.exited = WIFEXITED(status);
        ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
    } else {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    std::ifstream in(output);
    ending.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return ending;
}

} // namespace pellix::test::exiting
