#include "ScriptRunner.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

namespace scripted {

namespace {

using QDR::PluginCInterface::FunctionRetType;

std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t bar = text.find('|', start);
        fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return fields;
        start = bar + 1;
    }
}

long long ToNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 0); }

// What one host call needs besides its arguments: the bytes handed over and what came back.
struct CallContext {
    ScriptRunner* runner = nullptr;
    std::vector<std::string> outs;
    size_t lastBufferSize = 0;
};

// One argument of a host callback, made from its step field. "@null" gives a null pointer.
template <typename T> struct Arg;

template <> struct Arg<const char*> {
    std::string text;
    bool null;
    Arg(const std::string& field, CallContext&) : text(ResolveText(field)), null(field == "@null") {}
    const char* Get() { return null ? nullptr : text.c_str(); }
    void After(CallContext&) {}
};

template <> struct Arg<int32_t> {
    int32_t value;
    Arg(const std::string& field, CallContext& context)
        : value(field == "@size" ? static_cast<int32_t>(context.lastBufferSize) : static_cast<int32_t>(ToNumber(field))) {}
    int32_t Get() { return value; }
    void After(CallContext&) {}
};

template <> struct Arg<uint8_t> {
    uint8_t value;
    Arg(const std::string& field, CallContext&) : value(static_cast<uint8_t>(ToNumber(field))) {}
    uint8_t Get() { return value; }
    void After(CallContext&) {}
};

// Image bytes ("@bytes:<n>" a pattern of n bytes, "@file:<path>" a file's bytes) or, given as a
// number, a reference value.
template <> struct Arg<void*> {
    std::string bytes;
    void* reference = nullptr;
    bool isBuffer = false;
    Arg(const std::string& field, CallContext& context) {
        if (field.rfind("@bytes:", 0) == 0) {
            bytes.resize(static_cast<size_t>(ToNumber(field.substr(7))));
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>(i & 0xFF);
            isBuffer = true;
        } else if (field.rfind("@file:", 0) == 0) {
            bytes = ReadWholeFile(field.substr(6));
            isBuffer = true;
        } else if (field != "@null") {
            reference = reinterpret_cast<void*>(static_cast<uintptr_t>(ToNumber(field)));
        }
        if (isBuffer)
            context.lastBufferSize = bytes.size();
    }
    void* Get() { return isBuffer ? static_cast<void*>(bytes.data()) : reference; }
    void After(CallContext&) {}
};

// Out-parameters: the value written by the host goes into the record.
template <> struct Arg<void**> {
    void* value = nullptr;
    bool null;
    Arg(const std::string& field, CallContext&) : null(field == "@null") {}
    void** Get() { return null ? nullptr : &value; }
    void After(CallContext& context) { context.outs.push_back(Record::Address(value)); }
};

template <> struct Arg<int32_t*> {
    int32_t value;
    bool null;
    Arg(const std::string& field, CallContext&) : value(-1), null(field == "@null") {}
    int32_t* Get() { return null ? nullptr : &value; }
    void After(CallContext& context) { context.outs.push_back(std::to_string(value)); }
};

// A text the host hands out: copied into the record, then given back to the host's ReleaseMemory.
template <> struct Arg<char**> {
    char* value = nullptr;
    bool null;
    Arg(const std::string& field, CallContext&) : null(field == "@null") {}
    char** Get() { return null ? nullptr : &value; }
    void After(CallContext& context) {
        if (value == nullptr) {
            context.outs.push_back("@null");
            return;
        }
        context.outs.push_back(value);
        auto release = reinterpret_cast<QDR::PluginCInterface::HostCallback::ReleaseMemory>(
            context.runner->GetCallback("ReleaseMemory"));
        if (release != nullptr)
            release(value);
        else
            context.outs.push_back("unreleased");
    }
};

template <typename R, typename... A, size_t... I>
std::string InvokeWith(R (*function)(A...), const std::vector<std::string>& fields, CallContext& context,
                       std::index_sequence<I...>) {
    // Braced initialisation builds the arguments left to right, so "@size" sees the bytes before it.
    std::tuple<Arg<A>...> args{Arg<A>(I < fields.size() ? fields[I] : std::string(), context)...};
    std::string result;
    if constexpr (std::is_void_v<R>) {
        function(std::get<I>(args).Get()...);
    } else {
        result = std::to_string(static_cast<long long>(function(std::get<I>(args).Get()...)));
    }
    (std::get<I>(args).After(context), ...);
    return result;
}

template <typename R, typename... A>
std::string Invoke(R (*function)(A...), const std::vector<std::string>& fields, CallContext& context) {
    return InvokeWith(function, fields, context, std::index_sequence_for<A...>{});
}

using Invoker = std::string (*)(FunctionRetType, const std::vector<std::string>&, CallContext&);

const std::map<std::string, Invoker>& Invokers() {
    static const std::map<std::string, Invoker> invokers = {
#define SCRIPTED_INVOKER(name, result, arguments)                                                              \
    {#name, [](FunctionRetType f, const std::vector<std::string>& fields, CallContext& context) {               \
         return Invoke(reinterpret_cast<QDR::PluginCInterface::HostCallback::name>(f), fields, context);        \
     }},
        PELLIX_HOST_CALLBACKS(SCRIPTED_INVOKER)
#undef SCRIPTED_INVOKER
    };
    return invokers;
}

} // namespace

void ScriptRunner::SetCallback(const std::string& name, FunctionRetType function) {
    std::lock_guard<std::mutex> lock(m_CallbacksMutex);
    m_Callbacks[name] = function;
}

FunctionRetType ScriptRunner::GetCallback(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_CallbacksMutex);
    auto found = m_Callbacks.find(name);
    return found != m_Callbacks.end() ? found->second : nullptr;
}

void ScriptRunner::Seen(const std::string& entryPoint, const std::vector<std::string>& args) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (entryPoint == "StopFeeding")
        m_StopFeeding = true;
    else if (entryPoint == "StartFeeding")
        m_StopFeeding = false;
    m_Seen.push_back({entryPoint, args, false});
    // Calls nobody waits for are not kept for ever: a long run would slow every wait down.
    if (m_Seen.size() > MaxSeenCalls)
        m_Seen.erase(m_Seen.begin(), m_Seen.begin() + static_cast<std::ptrdiff_t>(m_Seen.size() - MaxSeenCalls));
    m_Changed.notify_all();
}

void ScriptRunner::Trigger(const std::string& entryPoint, Vars vars) {
    Script script{entryPoint, m_Scenario.Steps(entryPoint), std::move(vars)};
    if (script.steps.empty())
        return;
    if (m_Scenario.StepsInline(entryPoint)) {
        Play(script);
        return;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Queue.push_back(std::move(script));
    if (!m_Worker.joinable())
        m_Worker = std::thread([this] { WorkerLoop(); });
    m_Changed.notify_all();
}

void ScriptRunner::Stop() {
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
        m_Queue.clear();
        worker = std::move(m_Worker);
        m_Changed.notify_all();
    }
    if (worker.joinable())
        worker.join();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Stopping = false;
}

void ScriptRunner::WorkerLoop() {
    while (true) {
        Script script;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Changed.wait(lock, [this] { return m_Stopping || !m_Queue.empty(); });
            if (m_Stopping)
                return;
            script = std::move(m_Queue.front());
            m_Queue.pop_front();
        }
        Play(script);
    }
}

void ScriptRunner::Play(Script& script) {
    script.vars["stopreason"] = "0";
    if (!PlayRange(script.steps, 0, script.steps.size(), script.vars))
        m_Record.Write("ended", {script.trigger});
}

bool ScriptRunner::PlayRange(const std::vector<std::string>& steps, size_t begin, size_t end, Vars& vars) {
    for (size_t index = begin; index < end; ++index) {
        std::vector<std::string> raw = SplitFields(steps[index]);
        if (raw[0] != "Repeat") {
            std::string text = Substitute(steps[index], vars);
            if (!PlayStep(SplitFields(text), text, vars))
                return false;
            continue;
        }
        // Repeat|<count>[|<count when the first is 0 or empty>] ... EndRepeat
        int depth = 1;
        size_t close = index + 1;
        for (; close < end; ++close) {
            std::string head = SplitFields(steps[close])[0];
            depth += head == "Repeat" ? 1 : head == "EndRepeat" ? -1 : 0;
            if (depth == 0)
                break;
        }
        if (close >= end) {
            m_Record.Write("error", {"Repeat without EndRepeat"});
            return false;
        }
        std::vector<std::string> fields = SplitFields(Substitute(steps[index], vars));
        long long count = fields.size() > 1 ? ToNumber(fields[1]) : 0;
        if (count <= 0 && fields.size() > 2)
            count = ToNumber(fields[2]);
        for (long long i = 1; i <= count; ++i) {
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                if (m_Stopping)
                    return false;
                if (m_StopFeeding) {
                    vars["stopreason"] = "4";
                    break;
                }
            }
            vars["i"] = std::to_string(i);
            vars["item"] = std::to_string(++m_ItemCounter);
            if (!PlayRange(steps, index + 1, close, vars))
                return false;
        }
        index = close;
    }
    return true;
}

bool ScriptRunner::PlayStep(const std::vector<std::string>& fields, const std::string& stepText, Vars& vars) {
    const std::string& verb = fields[0];
    if (verb.empty() || verb == "EndRepeat")
        return true;
    if (verb == "State") {
        m_State = static_cast<int32_t>(ToNumber(fields.size() > 1 ? fields[1] : "0"));
        return true;
    }
    if (verb == "Record") {
        m_Record.Write("note", std::vector<std::string>(fields.begin() + 1, fields.end()));
        return true;
    }
    if (verb == "Sleep") {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ToNumber(fields.size() > 1 ? fields[1] : "0"));
        std::unique_lock<std::mutex> lock(m_Mutex);
        return !m_Changed.wait_until(lock, until, [this] { return m_Stopping; });
    }
    if (verb == "Wait")
        return Wait(fields, stepText);
    if (verb == "Gate") {
        // Held until the test makes the file, whatever the host does meanwhile (an unload or the
        // process's end does not release it); bounded all the same.
        const std::string path = fields.size() > 1 ? fields[1] : "";
        const long long limit = fields.size() > 2 ? ToNumber(fields[2]) : 60000;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
        while (access(path.c_str(), F_OK) != 0) {
            if (std::chrono::steady_clock::now() >= until) {
                m_Record.Write("timeout", {stepText});
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    if (verb == "Set") {
        if (fields.size() > 2)
            vars[fields[1]] = fields[2];
        return true;
    }
    if (verb == "OnThread") {
        std::vector<std::string> steps = m_Scenario.SectionSteps(fields.size() > 1 ? fields[1] : "");
        Vars copy = vars;
        bool completed = false;
        std::thread helper([&] { completed = PlayRange(steps, 0, steps.size(), copy); });
        helper.join();
        return completed;
    }
    return CallHost(fields, stepText);
}

// Wait|<entry point>[|<argument>...]: the first call of that entry point not yet waited for whose
// arguments start with the given ones (an empty field matches anything).
bool ScriptRunner::Wait(const std::vector<std::string>& fields, const std::string& stepText) {
    if (fields.size() < 2) {
        m_Record.Write("error", {stepText});
        return false;
    }
    auto matches = [&](const SeenCall& call) {
        if (call.consumed || call.entryPoint != fields[1])
            return false;
        for (size_t i = 2; i < fields.size(); ++i) {
            if (!fields[i].empty() && (i - 2 >= call.args.size() || call.args[i - 2] != fields[i]))
                return false;
        }
        return true;
    };
    auto limit = std::chrono::milliseconds(m_Scenario.GetInt("General", "WaitMs", 5000));
    std::unique_lock<std::mutex> lock(m_Mutex);
    bool found = m_Changed.wait_for(lock, limit, [&] {
        if (m_Stopping)
            return true;
        for (auto call = m_Seen.begin(); call != m_Seen.end(); ++call) {
            if (matches(*call)) {
                m_Seen.erase(call);
                return true;
            }
        }
        return false;
    });
    if (m_Stopping)
        return false;
    if (!found) {
        lock.unlock();
        m_Record.Write("timeout", {stepText});
        return false;
    }
    return true;
}

bool ScriptRunner::CallHost(const std::vector<std::string>& fields, const std::string& stepText) {
    const std::string& name = fields[0];
    auto invoker = Invokers().find(name);
    if (invoker == Invokers().end()) {
        m_Record.Write("error", {"unknown step", stepText});
        return false;
    }
    FunctionRetType function = GetCallback(name);
    std::vector<std::string> args(fields.begin() + 1, fields.end());
    if (function == nullptr) {
        std::vector<std::string> line{name};
        line.insert(line.end(), args.begin(), args.end());
        line.push_back("missing");
        m_Record.Write("host", line);
        return true;
    }
    CallContext context;
    context.runner = this;
    std::string result = invoker->second(function, args, context);
    std::vector<std::string> line{name};
    line.insert(line.end(), args.begin(), args.end());
    line.push_back("=" + result);
    line.insert(line.end(), context.outs.begin(), context.outs.end());
    m_Record.Write("host", line);
    return true;
}

// ${name}: a variable of the script, or ${Section.Key} from the scenario; unknown ones are empty.
std::string ScriptRunner::Substitute(const std::string& text, const Vars& vars) const {
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t open = text.find("${", pos);
        if (open == std::string::npos) {
            out += text.substr(pos);
            return out;
        }
        size_t close = text.find('}', open);
        if (close == std::string::npos) {
            out += text.substr(pos);
            return out;
        }
        out += text.substr(pos, open - pos);
        std::string name = text.substr(open + 2, close - open - 2);
        auto var = vars.find(name);
        if (var != vars.end()) {
            out += var->second;
        } else if (size_t dot = name.find('.'); dot != std::string::npos) {
            out += m_Scenario.Get(name.substr(0, dot), name.substr(dot + 1));
        }
        pos = close + 1;
    }
}

} // namespace scripted
