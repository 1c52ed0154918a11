/*
 * Queues commands, sends them, and retires them when a reply arrives or a tick drops them. A
 * Command's send is gated by an atomic state that moves from kIdle to kExecuting, then to kSent or
 * kFailed. CommandTasks keeps its tasks under a recursive mutex. Its run, called from the
 * Executor's timer callback, takes each task's decision under the lock and sends or reports
 * outside it. The Executor starts the tick on the shared MediaTimer when built and stops it when
 * destroyed.
 */
#include "media/stream/command.h"

#include <stdexcept>
#include <vector>

#include "media/core/media_log.h"
#include "media/core/media_timer.h"
#include "platform/win/clock.h"

namespace cmd {

namespace {

#define TASKS_LOG() MLOG("[StreamMgr]", "CommandTasks", "cmd::CommandTasks::run") << " [Exector] "
#define EXEC_LOG(fn) MLOG("[StreamMgr]", "Executor", fn)

// Only reported through getMaxRetry; nothing in this file compares retries against it.
constexpr int kMaxRetry = 3;

class InvalidFlowDirection : public std::exception {
public:
    const char* what() const noexcept override { return "flowDirection is invalid"; }
};

}  // namespace

// Wall-clock milliseconds scaled to microseconds, so every value is a multiple of 1000.
std::uint64_t nowUs() {
    return static_cast<std::uint64_t>(win::wallClockMs()) * 1000;
}

Command::Command(int id, int param, std::string name, int arg, int flowDirection)
    : m_id(id),
      m_param(param),
      m_flowDirection(flowDirection),
      m_createTime(nowUs()),
      m_updateTime(m_createTime),
      m_arg(arg),
      m_name(std::move(name)) {
    // The check runs after the members are set; on a throw no Command exists, so a direction such
    // as 0 never reaches a queue.
    if (flowDirection != kInbound && flowDirection != kOutbound) throw InvalidFlowDirection();
}

// Empty name, param 0 and the outbound direction, so this form never throws.
Command::Command(int id, int arg) : Command(id, 0, std::string(), arg, kOutbound) {}

std::string Command::describe() const {
    return " stream mgr request cmd " + std::to_string(m_id) + " context " + m_name;
}

int Command::getMaxRetry() const {
    return kMaxRetry;
}

// Microseconds from creation to the last onResult: a reply 1.5 s after creation gives 1500000, and
// 0 before any reply.
int Command::getElapsed() const {
    return static_cast<int>(m_updateTime.load() - m_createTime);
}

int Command::execute() {
    // One send at a time: the tick and the owner's thread may both try.
    int idle = kIdle;
    // Only a command in kIdle moves on; a second caller gets 1, the same code as a send, so
    // executeCommand still reports success.
    if (!m_state.compare_exchange_strong(idle, kExecuting)) {
        MLOG("[StreamMgr]", "Command", "cmd::Command::execute") << "====canExecute ignore ";
        return 1;
    }
    const int r = doExecute();
    // Results 0 and 1 count as sent; any other, such as 2, leaves kFailed until resetState.
    m_state.store(r == 0 || r == 1 ? kSent : kFailed);
    return r;
}

const Strategy& Strategy::defaultStrategy() {
    // Allocated once and never freed, so the reference stays valid during static destruction.
    static const Strategy* s = new Strategy;
    return *s;
}

Decision CommandTask::decide() const {
    // Removal is checked first, so a command already sent by a tick is still dropped once
    // shouldRemove turns true; a base Command never asks for it.
    if (command->shouldRemove()) return kDelete;
    if (sentByTimer.load()) return kIgnore;
    return kSend;
}

CommandTasks::~CommandTasks() {
    clear();
}

bool CommandTasks::add(const std::shared_ptr<ICommand>& command) {
    if (!command) return false;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Identity is the pointer, not the id.
    for (const auto& t : m_tasks)
        if (t->command == command) return true;
    m_tasks.push_back(std::make_unique<CommandTask>(command));
    return true;
}

void CommandTasks::run() {
    TASKS_LOG() << "====== timer run ======";
    std::vector<std::shared_ptr<ICommand>> toSend;
    std::vector<std::shared_ptr<ICommand>> removed;
    std::vector<std::shared_ptr<ICommand>> ignored;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        // Decisions are taken under the lock and acted on after it; erased commands stay alive
        // through the removed vector.
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            CommandTask& t = **it;
            switch (t.decide()) {
                case kDelete:
                    removed.push_back(t.command);
                    it = m_tasks.erase(it);
                    continue;
                case kSend:
                    // Marked before the send so that no later tick sends it again.
                    t.sentByTimer.store(true);
                    toSend.push_back(t.command);
                    break;
                case kIgnore:
                    ignored.push_back(t.command);
                    break;
            }
            ++it;
        }
    }
    // Sent without the lock: a send may block on the channel, and a reply
    // settled meanwhile must not wait for it.
    for (const auto& c : toSend) {
        // Returns a command that executeCommand left in kSent to kIdle, so execute's state check
        // does not skip this send.
        c->resetState();
        c->execute();
        TASKS_LOG() << " exector send command " << c->describe();
        TASKS_LOG() << " exector kIgnore command " << c->describe();
    }
    for (const auto& c : ignored) TASKS_LOG() << " exector kIgnore command " << c->describe();
    for (const auto& c : removed) {
        TASKS_LOG() << " exector delete command " << c->describe();
        // The owner is told after the lock is released; with an Executor owner this calls the
        // command's onTimeout.
        if (m_owner) m_owner->onCommandRemoved(c);
    }
}

void CommandTasks::clear() {
    // The tasks are swapped out under the lock and destroyed after it, so task destructors run
    // unlocked.
    std::list<std::unique_ptr<CommandTask>> gone;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        gone.swap(m_tasks);
    }
}

bool CommandTasks::remove(const std::shared_ptr<ICommand>& command) {
    // Declared before the guard, so the removed task is destroyed after the lock is released.
    std::unique_ptr<CommandTask> gone;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if ((*it)->command != command) continue;
        gone = std::move(*it);
        m_tasks.erase(it);
        return true;
    }
    return false;
}

std::shared_ptr<ICommand> CommandTasks::settle(IResult* result, const Strategy* strategy) {
    if (!result) return {};
    const Strategy& s = strategy ? *strategy : Strategy::defaultStrategy();
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        std::shared_ptr<ICommand> c = (*it)->command;
        if (!c || !result->accept(c)) continue;
        // An ok reply always takes the command out; an error reply does so only when the strategy
        // does not keep it, and the default keeps kind 20, which every base Command reports.
        if (result->isOk() || !s.keepOnError(c)) m_tasks.erase(it);
        return c;
    }
    return {};
}

std::size_t CommandTasks::size() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_tasks.size();
}

bool CommandTasks::contains(const std::shared_ptr<ICommand>& command) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (const auto& t : m_tasks)
        if (t->command == command) return true;
    return false;
}

Executor::Executor(std::shared_ptr<CommandTasks> tasks) : m_tasks(std::move(tasks)) {
    EXEC_LOG("cmd::Executor::Executor") << "Executor";
    if (!m_tasks) {
        // A queue made here gets this executor as its owner, so dropped commands reach
        // onCommandRemoved.
        m_tasks = std::make_shared<CommandTasks>(this);
        m_ownsTasks = true;
    }
    ResetTimer();
}

Executor::~Executor() {
    m_tasks->clear();
    StopTimer();
    EXEC_LOG("cmd::Executor::~Executor") << "Executor::~Executor end";
}

bool Executor::addCommand(const std::shared_ptr<ICommand>& command) {
    if (!command) return false;
    return m_tasks->add(command);
}

bool Executor::executeCommand(const std::shared_ptr<ICommand>& command) {
    if (!command) return false;
    m_tasks->add(command);
    // The command is queued first, so a later reply can settle it; the result is false only when
    // the send step returns 2.
    return command->execute() != 2;
}

void Executor::onCommandRemoved(const std::shared_ptr<ICommand>& command) {
    if (command) command->onTimeout();
}

std::shared_ptr<ICommand> Executor::settle(IResult* result, const Strategy* strategy) {
    return m_tasks->settle(result, strategy);
}

void Executor::clearCommands() {
    m_tasks->clear();
}

void Executor::ReStart() {
    const int id = m_timerId.load();
    // A stored id the timer no longer knows is forgotten, so ResetTimer does not kill it.
    const bool exists = id != -1 && m_timer && m_timer->isExist(id);
    EXEC_LOG("cmd::Executor::ReStart")
        << "Executor timer " << id << " exist:" << (exists ? "true" : "false");
    if (!exists) m_timerId.store(-1);
    ResetTimer();
}

void Executor::ResetTimer() {
    // exchange hands the old id to one caller only, so two resets, or a reset and a stop, cannot
    // kill it twice.
    const int old = m_timerId.exchange(-1);
    if (old != -1 && m_timer) m_timer->killTimer(old);
    m_timer = &MediaTimer::instance();
    const int id = m_timer->setTimer(0, kTickMs, &Executor::onTick, this);
    m_timerId.store(id);
    EXEC_LOG("cmd::Executor::ResetTimer") << "Executor::init timerid " << id;
}

void Executor::StopTimer() {
    const int id = m_timerId.exchange(-1);
    EXEC_LOG("cmd::Executor::StopTimer") << "Executor::unInit timerid " << id;
    if (id != -1 && m_timer) m_timer->killTimer(id);
}

void Executor::onTick(int, void* user) {
    // user is the executor passed to setTimer in ResetTimer.
    static_cast<Executor*>(user)->m_tasks->run();
}

}  // namespace cmd
