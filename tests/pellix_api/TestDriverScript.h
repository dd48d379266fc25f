#pragma once
// What the test driver inside the test build of libPellix answers, and what it was asked. Shared by
// the test library and the test programs that load it; the programs reach the one instance through
// the library's PellixTest_Script().

#include <map>
#include <mutex>
#include <string>
#include <vector>

struct TestDriverScript {
    // Answer of an operation, by name: 1/0 for a boolean operation, the code for one that answers a
    // code, the number for a number getter. "<Op>.out" is what an out-parameter operation writes.
    void SetAnswer(const std::string& operation, long answer) {
        std::lock_guard lock(mutex);
        answers[operation] = answer;
    }
    void SetText(const std::string& operation, const std::string& text) {
        std::lock_guard lock(mutex);
        texts[operation] = text;
    }
    long Answer(const std::string& operation, long fallback) {
        std::lock_guard lock(mutex);
        auto it = answers.find(operation);
        return it == answers.end() ? fallback : it->second;
    }
    bool HasAnswer(const std::string& operation) {
        std::lock_guard lock(mutex);
        return answers.count(operation) != 0;
    }
    std::string Text(const std::string& operation, const std::string& fallback) {
        std::lock_guard lock(mutex);
        auto it = texts.find(operation);
        return it == texts.end() ? fallback : it->second;
    }
    void Record(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
    void ClearCalls() {
        std::lock_guard lock(mutex);
        calls.clear();
    }
    void Reset() {
        std::lock_guard lock(mutex);
        answers.clear();
        texts.clear();
        calls.clear();
    }

    std::mutex mutex;
    std::map<std::string, long> answers;
    std::map<std::string, std::string> texts;
    std::vector<std::string> calls;
};
