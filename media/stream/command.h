#pragma once
// A small command framework: a command lives in a queue (cmd::CommandTasks)
// from its submission until a successful reply settles it or the time rule
// drops it. The Executor drives the queue from a repeating 5000 ms tick.
//
// A command submitted with executeCommand is sent at once and, unless a
// successful reply removed it meanwhile, once more by the first tick that
// finds it; one submitted with addCommand is sent by the first tick only.
// No tick sends a command twice. An error reply leaves it queued; a tick
// drops it once shouldRemove says so and tells it through onTimeout.
//
// Threads: the tick runs on the timer's thread, submissions, settle and
// clear on the owner's. The queue's lock guards the list; it is not held
// while the tick sends or tells a dropped command. A command's state and
// times are atomics, read by both threads. An Executor must not be destroyed
// while its tick runs (the stream manager's lives as long as the process).
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "media/mediora_api.h"

class MediaTimer;

namespace cmd {

enum CommandState : int { kIdle = 0, kExecuting = 100, kSent = 200, kFailed = 500 };
enum FlowDirection : int { kInbound = 10, kOutbound = 20 };

// Microseconds since 1970 (the commands' own creation and update times).
MEDIORA_API std::uint64_t nowUs();

class MEDIORA_API ICommand {
public:
    virtual ~ICommand() = default;
    virtual int getId() const = 0;
    virtual std::string describe() const = 0;
    virtual int getParam() const = 0;
    virtual std::string getName() const = 0;
    virtual int getArg() const = 0;
    virtual bool canExecute() const = 0;
    virtual bool shouldRemove() = 0;
    // The send step's result (0 or 1 sent, 2 not sent), or 1 when not idle.
    virtual int execute() = 0;
    virtual int getFlowDirection() const = 0;
    virtual int getKind() const = 0;
    virtual int getMaxRetry() const = 0;
    virtual void resetState() = 0;
    virtual int getState() const = 0;
    virtual void onResult() = 0;
    virtual void markResponse() = 0;
    virtual void onTimeout() = 0;
    virtual int getElapsed() const = 0;
    virtual void addRetry() = 0;
    virtual int getRetry() const = 0;
};

class MEDIORA_API Command : public ICommand {
public:
    // Throws std::exception ("flowDirection is invalid") for a direction
    // other than 10 or 20.
    Command(int id, int param, std::string name, int arg, int flowDirection);
    Command(int id, int arg);

    int getId() const override { return m_id; }
    std::string describe() const override;
    int getParam() const override { return m_param; }
    std::string getName() const override { return m_name; }
    int getArg() const override { return m_arg; }
    bool canExecute() const override { return m_state.load() == kIdle; }
    bool shouldRemove() override { return false; }
    int execute() override;
    int getFlowDirection() const override { return m_flowDirection; }
    int getKind() const override { return 20; }
    int getMaxRetry() const override;
    void resetState() override { m_state.store(kIdle); }
    int getState() const override { return m_state.load(); }
    void onResult() override { m_updateTime.store(nowUs()); }
    void markResponse() override {}
    void onTimeout() override {}
    int getElapsed() const override;
    void addRetry() override { ++m_retry; }
    int getRetry() const override { return m_retry.load(); }

protected:
    virtual int doExecute() { return 0; }

    const int m_id;
    const int m_param;
    const int m_flowDirection;
    const std::uint64_t m_createTime;
    std::atomic<std::uint64_t> m_updateTime;
    std::atomic<int> m_retry{0};
    std::atomic<int> m_state{kIdle};
    const int m_arg;
    std::string m_name;  // set once by the constructors, read-only afterwards
};

// A reply as the queue settles it.
class MEDIORA_API IResult {
public:
    virtual ~IResult() = default;
    virtual std::shared_ptr<ICommand> getCommand() const = 0;
    virtual bool isOk() const = 0;
    // True when the reply answers the command: its onResult ran and it is
    // stored as the reply's command.
    virtual bool accept(const std::shared_ptr<ICommand>& command) = 0;
};

template <typename T>
class CommandResult : public IResult {
public:
    std::shared_ptr<ICommand> getCommand() const override { return command; }
    bool isOk() const override { return ok; }
    bool accept(const std::shared_ptr<ICommand>& c) override {
        if (!c || !matches(c)) return false;
        c->onResult();
        command = c;
        return true;
    }
    virtual bool matches(const std::shared_ptr<ICommand>&) const { return false; }

    const T* data = nullptr;  // not owned; valid while the reply is handled
    int param = 0;
    int id = 0;
    bool ok = false;
    std::string context;
    std::shared_ptr<ICommand> command;
};

class MEDIORA_API Strategy {
public:
    virtual ~Strategy() = default;
    // Whether a command answered with an error stays queued.
    virtual bool keepOnError(const std::shared_ptr<ICommand>& command) const {
        return command && command->getKind() == 20;
    }
    static const Strategy& defaultStrategy();
};

class MEDIORA_API IExecutor {
public:
    virtual ~IExecutor() = default;
    virtual bool addCommand(const std::shared_ptr<ICommand>& command) = 0;
    virtual bool executeCommand(const std::shared_ptr<ICommand>& command) = 0;
    virtual void onCommandRemoved(const std::shared_ptr<ICommand>& command) = 0;
};

enum Decision : int { kIgnore = 0, kDelete = 1, kSend = 2 };

struct CommandTask {
    explicit CommandTask(std::shared_ptr<ICommand> c) : command(std::move(c)) {}
    Decision decide() const;

    std::shared_ptr<ICommand> command;
    std::atomic<bool> sentByTimer{false};
};

class MEDIORA_API CommandTasks {
public:
    explicit CommandTasks(IExecutor* owner) : m_owner(owner) {}
    virtual ~CommandTasks();
    CommandTasks(const CommandTasks&) = delete;
    CommandTasks& operator=(const CommandTasks&) = delete;

    virtual bool reject(const std::shared_ptr<ICommand>&) const { return false; }
    virtual bool isInbound(const std::shared_ptr<ICommand>& c) const {
        return c && c->getFlowDirection() == kInbound;
    }

    // False for an empty pointer; true (and nothing added) when queued already.
    bool add(const std::shared_ptr<ICommand>& command);
    // One tick.
    void run();
    // Drops every command without telling it.
    void clear();
    // Takes one command out without telling it; false when it was not queued.
    bool remove(const std::shared_ptr<ICommand>& command);
    // The first queued command the reply accepts, taken out of the queue when
    // the reply is ok or the strategy does not keep it; empty when none.
    std::shared_ptr<ICommand> settle(IResult* result, const Strategy* strategy = nullptr);

    std::size_t size() const;
    bool contains(const std::shared_ptr<ICommand>& command) const;

private:
    mutable std::recursive_mutex m_lock;
    std::list<std::unique_ptr<CommandTask>> m_tasks;
    IExecutor* const m_owner;  // not owned
};

class MEDIORA_API Executor : public IExecutor {
public:
    static constexpr int kTickMs = 5000;

    // Null: the executor makes its own queue.
    explicit Executor(std::shared_ptr<CommandTasks> tasks);
    explicit Executor(std::nullptr_t) : Executor(std::shared_ptr<CommandTasks>()) {}
    ~Executor() override;
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    bool addCommand(const std::shared_ptr<ICommand>& command) override;
    bool executeCommand(const std::shared_ptr<ICommand>& command) override;
    void onCommandRemoved(const std::shared_ptr<ICommand>& command) override;

    std::shared_ptr<ICommand> settle(IResult* result, const Strategy* strategy = nullptr);
    void clearCommands();

    // Replaces the timer by a fresh one.
    void ReStart();
    void ResetTimer();
    void StopTimer();

    CommandTasks& tasks() { return *m_tasks; }
    int timerId() const { return m_timerId.load(); }

private:
    static void onTick(int id, void* user);

    std::atomic<int> m_timerId{-1};
    MediaTimer* m_timer = nullptr;  // the one its timer runs on
    bool m_ownsTasks = false;
    std::shared_ptr<CommandTasks> m_tasks;
};

}  // namespace cmd
