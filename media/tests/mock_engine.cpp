/*
 * Provides scripted engines for tests. A MockScript keeps the scripted answers and the call log
 * under one mutex. Each MockMediora records every call through answer() and runs asynchronous
 * completions and emitted events on its own loop thread. MockEngines installs factory makers that
 * build such engines from a script. A pending_ count is raised before a job is posted and lowered
 * after it runs or fails to post, which lets waitIdle() block until the engine thread has drained.
 * Held slots park completions in the script until release() posts them.
 */
#include "media/tests/mock_engine.h"

#include <atomic>
#include <cstring>

#include "media/session/zel_window.h"

namespace {

// Message id for boxed jobs on the engine's loop thread. It is an offset from WM_USER, in the
// range Windows leaves to applications, and the handler ignores every other message.
constexpr std::uint32_t kJobMessage = win::WM_USER + 100;

}  // namespace

// Builds a device record for a script's lists. strncpy copies at most size - 1 bytes, so a longer
// name or guid is cut short.
MedioraDeviceInfo mockDevice(int index, const std::string& name, const std::string& guid) {
    MedioraDeviceInfo d;
    d.index = index;
    std::strncpy(d.name, name.c_str(), sizeof d.name - 1);
    std::strncpy(d.guid, guid.c_str(), sizeof d.guid - 1);
    return d;
}

// --- MockScript ---

void MockScript::setCode(const std::string& slot, int code) {
    std::lock_guard<std::mutex> g(m_);
    codes_[slot] = code;
}

// An unscripted slot answers 0, which bool slots read as true and list slots as success.
int MockScript::code(const std::string& slot) const {
    std::lock_guard<std::mutex> g(m_);
    const auto it = codes_.find(slot);
    return it == codes_.end() ? 0 : it->second;
}

void MockScript::setRefusal(const std::string& slot, int code) {
    std::lock_guard<std::mutex> g(m_);
    refusals_[slot] = code;
}

// operator[] creates an empty job list for the slot, so async() parks completions from now on.
// Holding a slot that is already held keeps the jobs it has parked.
void MockScript::hold(const std::string& slot) {
    std::lock_guard<std::mutex> g(m_);
    held_[slot];
}

// Returns how many parked jobs were posted, or 0 for a slot that is not held. After the erase, the
// slot completes normally again.
int MockScript::release(const std::string& slot) {
    std::vector<std::function<void()>> jobs;
    MockMediora* engine = nullptr;
    {
        std::lock_guard<std::mutex> g(m_);
        const auto it = held_.find(slot);
        if (it == held_.end()) return 0;
        // The jobs are moved out under the lock but posted after it is released, because
        // jobQueued() and jobDone() lock m_ themselves.
        jobs.swap(it->second);
        held_.erase(it);
        engine = engine_;
    }
    int sent = 0;
    // Counted from now on: waitIdle does not wait for what the test holds.
    // An engine gone meanwhile drops them.
    for (auto& job : jobs) {
        // The count is raised before posting, so the engine thread's jobDone() cannot bring
        // pending_ to zero before the job is counted.
        jobQueued();
        if (engine && engine->post(std::move(job)))
            ++sent;
        else
            jobDone();
    }
    return sent;
}

MedioraJoinParam MockScript::lastJoin() const {
    std::lock_guard<std::mutex> g(m_);
    return lastJoin_;
}

std::vector<MockScript::Call> MockScript::calls() const {
    std::lock_guard<std::mutex> g(m_);
    return calls_;
}

int MockScript::count(const std::string& slot) const {
    std::lock_guard<std::mutex> g(m_);
    int n = 0;
    // The bool comparison adds 1 for each matching call.
    for (const Call& c : calls_) n += c.slot == slot;
    return n;
}

std::vector<std::uint32_t> MockScript::threadsOf(const std::string& slot) const {
    std::lock_guard<std::mutex> g(m_);
    std::vector<std::uint32_t> out;
    for (const Call& c : calls_)
        if (c.slot == slot) out.push_back(c.thread);
    return out;
}

int MockScript::made() const {
    std::lock_guard<std::mutex> g(m_);
    return made_;
}

int MockScript::alive() const {
    std::lock_guard<std::mutex> g(m_);
    return alive_;
}

std::uint32_t MockScript::engineThread() const {
    std::lock_guard<std::mutex> g(m_);
    return engine_ ? engine_->threadId() : 0;
}

void MockScript::record(const std::string& slot, const std::string& arg) {
    // The increment is atomic but the append happens under this script's lock only. Two scripts
    // may append in either order, yet seq still ranks their calls.
    static std::atomic<std::uint64_t> seq{0};  // across scripts: which engine came first
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back({slot, arg, win::currentThreadId(), ++seq});
}

// Each new engine becomes the live one, and made_ never goes down.
void MockScript::attach(MockMediora* engine) {
    std::lock_guard<std::mutex> g(m_);
    ++made_;
    ++alive_;
    engine_ = engine;
}

void MockScript::detach(MockMediora* engine) {
    std::lock_guard<std::mutex> g(m_);
    --alive_;
    // An older engine's destruction leaves a newer live engine in place.
    if (engine_ == engine) engine_ = nullptr;
}

void MockScript::jobQueued() {
    std::lock_guard<std::mutex> g(m_);
    ++pending_;
}

void MockScript::jobDone() {
    std::lock_guard<std::mutex> g(m_);
    --pending_;
    cv_.notify_all();
}

bool MockScript::emit(std::function<void()> event) {
    std::lock_guard<std::mutex> g(m_);
    // Queued under the lock, so the engine cannot go away meanwhile.
    if (!engine_) return false;
    // pending_ is changed directly because the lock is already held, so jobQueued() would
    // deadlock. It is lowered again if the post is refused.
    ++pending_;
    if (engine_->post(std::move(event))) return true;
    --pending_;
    return false;
}

bool MockScript::waitIdle() {
    std::unique_lock<std::mutex> lk(m_);
    // Returns false if jobs are still pending after 20 s.
    return cv_.wait_for(lk, std::chrono::seconds(20), [&] { return pending_ == 0; });
}

// --- MockMediora ---

MockMediora::MockMediora(std::shared_ptr<MockScript> script)
    : script_(std::move(script)), version_("mock-" + script_->name) {
    win::LoopThread::Options options;
    options.name = "MockEngine";
    // The lambda captures the shared script, so jobDone() stays valid while the thread runs.
    options.handler = [s = script_](const win::Msg& msg) {
        if (msg.message != kJobMessage) return;
        // Takes back ownership of the function boxed by post(), and the unique_ptr frees it after
        // the call.
        std::unique_ptr<std::function<void()>> job(
            reinterpret_cast<std::function<void()>*>(msg.lParam));
        (*job)();
        s->jobDone();
    };
    thread_.start(std::move(options));
    // Attaching after start means emit() only ever posts to a running thread.
    script_->attach(this);
}

MockMediora::~MockMediora() {
    // Detaching first, under m_, stops emit() from posting to this engine before its thread quits.
    script_->detach(this);
    thread_.quit();  // behind what is queued: every completion still runs
}

bool MockMediora::post(std::function<void()> job) {
    // The job is boxed on the heap so its pointer can travel in the LPARAM. The handler frees it
    // after running, and it is freed here when the post is refused.
    auto* boxed = new std::function<void()>(std::move(job));
    if (thread_.post(kJobMessage, 0, reinterpret_cast<win::LPARAM>(boxed))) return true;
    delete boxed;
    return false;
}

// Counts the job for waitIdle() and uncounts it if the post fails.
bool MockMediora::run(std::function<void()> job) {
    script_->jobQueued();
    if (post(std::move(job))) return true;
    script_->jobDone();
    return false;
}

// Every slot records its call before it reads its scripted code, so even refused calls are
// counted.
int MockMediora::answer(const std::string& slot, const std::string& arg) {
    script_->record(slot, arg);
    return script_->code(slot);
}

int MockMediora::async(const std::string& slot, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                       void* user, const std::string& arg) {
    // The code is read at call time, so a later setCode() does not change a completion already
    // built.
    const int code = answer(slot, arg);
    bool onMain;
    {
        std::lock_guard<std::mutex> g(script_->m_);
        const auto refused = script_->refusals_.find(slot);
        // A refusal of 0 counts as no refusal.
        if (refused != script_->refusals_.end() && refused->second != 0) return refused->second;
        onMain = script_->deliverOnMain;
    }
    std::function<void()> complete = [code, slot, onSuccess, onFail, user] {
        if (code == 0) {
            if (onSuccess) onSuccess(user);
        } else if (onFail) {
            // The message is a temporary that lives only for the duration of the onFail call.
            onFail(code, (slot + " failed").c_str(), user);
        }
    };
    // With deliverOnMain, the job on the engine thread only re-posts the completion to the main
    // thread. jobDone() follows that re-post, so waitIdle() does not wait for the main-thread
    // part.
    if (onMain) {
        complete = [complete] { ZelWindowNotify::postToMainThread(complete, "mock completion"); };
    }
    {
        std::lock_guard<std::mutex> g(script_->m_);
        const auto held = script_->held_.find(slot);
        // Parked jobs are not counted in pending_ until release() posts them.
        if (held != script_->held_.end()) {
            held->second.push_back(std::move(complete));
            return 0;
        }
    }
    run(std::move(complete));
    return 0;
}

// Copies the script's devices into a vector owned by the engine, so the pointer handed out stays
// valid until the same list is asked for again or unInit() runs. On a nonzero code, or on an empty
// list, *out is left untouched. One scripted mic sets *out to its data and returns 1.
int MockMediora::list(const std::string& slot, const std::vector<MedioraDeviceInfo>& from,
                      std::vector<MedioraDeviceInfo>& held, MedioraDeviceInfo** out) {
    const int code = answer(slot);
    if (code != 0) return code;
    held = from;
    if (held.empty()) return 0;
    if (out) *out = held.data();
    return static_cast<int>(held.size());
}

int MockMediora::reserved1() {
    return answer("reserved1");
}
void MockMediora::reserved2(int) {
    answer("reserved2");
}
void MockMediora::reserved3(int) {
    answer("reserved3");
}
const char* MockMediora::getEngineVersion() {
    answer("getEngineVersion");
    return version_.c_str();
}
bool MockMediora::init(const char* appId, unsigned int uid) {
    // A null appId returns false without recording a call. Otherwise the argument is "appId/uid",
    // such as "app/1".
    return appId && answer("init", std::string(appId) + "/" + std::to_string(uid)) == 0;
}
bool MockMediora::unInit() {
    // Clearing the lists invalidates the pointers that earlier list calls handed out.
    mics_.clear();
    cameras_.clear();
    players_.clear();
    return answer("unInit") == 0;
}
int MockMediora::fillExternalCaptureFrame(const dUvodCameraFrame*) {
    return answer("fillExternalCaptureFrame");
}
int MockMediora::muteRemoteAudio(unsigned int uid, bool muted, MedioraSuccessFn s, MedioraFailFn f,
                                 void* u) {
    return async("muteRemoteAudio", s, f, u, std::to_string(uid) + "/" + (muted ? "1" : "0"));
}
int MockMediora::muteRemoteVideo(unsigned int uid, bool muted, MedioraSuccessFn s, MedioraFailFn f,
                                 void* u) {
    return async("muteRemoteVideo", s, f, u, std::to_string(uid) + "/" + (muted ? "1" : "0"));
}
int MockMediora::muteLocalAudio(bool muted, MedioraSuccessFn s, MedioraFailFn f, void* u) {
    return async("muteLocalAudio", s, f, u, muted ? "1" : "0");
}
int MockMediora::muteLocalVideo(bool muted, MedioraSuccessFn s, MedioraFailFn f, void* u) {
    return async("muteLocalVideo", s, f, u, muted ? "1" : "0");
}
int MockMediora::joinGroup(const MedioraJoinParam* param, MedioraSuccessFn s, MedioraFailFn f,
                           void* u) {
    if (param) {
        std::lock_guard<std::mutex> g(script_->m_);
        script_->lastJoin_ = *param;
    }
    return async("joinGroup", s, f, u, param ? std::to_string(param->sid) : "null");
}
int MockMediora::leaveGroup(MedioraSuccessFn s, MedioraFailFn f, void* u) {
    return async("leaveGroup", s, f, u);
}
int MockMediora::getMicList(MedioraDeviceInfo** out) {
    return list("getMicList", script_->mics, mics_, out);
}
int MockMediora::getCameraList(MedioraDeviceInfo** out) {
    return list("getCameraList", script_->cameras, cameras_, out);
}
int MockMediora::getPlayerList(MedioraDeviceInfo** out) {
    return list("getPlayerList", script_->players, players_, out);
}
bool MockMediora::getCurCameraState() {
    return answer("getCurCameraState") == 0;
}
int MockMediora::openCamera(int, int, int) {
    return answer("openCamera");
}
int MockMediora::closeCamera() {
    return answer("closeCamera");
}
bool MockMediora::getCurMicState() {
    return answer("getCurMicState") == 0;
}
int MockMediora::openMic(int index) {
    return answer("openMic", std::to_string(index));
}
int MockMediora::closeMic() {
    return answer("closeMic");
}
int MockMediora::setMicVolume(int volume) {
    return answer("setMicVolume", std::to_string(volume));
}
int MockMediora::getMicVolume() {
    return answer("getMicVolume");
}
bool MockMediora::getCurPlayerState() {
    return answer("getCurPlayerState") == 0;
}
int MockMediora::openPlayer(int index) {
    return answer("openPlayer", std::to_string(index));
}
int MockMediora::closePlayer() {
    return answer("closePlayer");
}
int MockMediora::setPlayerVolume(int volume) {
    return answer("setPlayerVolume", std::to_string(volume));
}
int MockMediora::getPlayerVolume() {
    return answer("getPlayerVolume");
}
std::uint64_t MockMediora::playMP3File(const char* path, bool) {
    const int code = answer("playMP3File", path ? path : "");
    // Play id 1 on success, 0 on any nonzero code.
    return code == 0 ? 1 : 0;
}
int MockMediora::stopMP3File(std::uint64_t playId) {
    return answer("stopMP3File", std::to_string(playId));
}
int MockMediora::setMP3Volume(int volume) {
    return answer("setMP3Volume", std::to_string(volume));
}
int MockMediora::setPcmData(const void*, int length, int, int, int, unsigned int) {
    return answer("setPcmData", std::to_string(length));
}
int MockMediora::reserved34(const void*) {
    return answer("reserved34");
}
int MockMediora::setCaptureSize(int width, int height) {
    return answer("setCaptureSize", std::to_string(width) + "x" + std::to_string(height));
}
int MockMediora::startMicrophoneTest(int device, int) {
    return answer("startMicrophoneTest", std::to_string(device));
}
int MockMediora::stopMicrophoneTest() {
    return answer("stopMicrophoneTest");
}
int MockMediora::startPlayerTest(int device, int, const char*) {
    return answer("startPlayerTest", std::to_string(device));
}
int MockMediora::stopPlayerTest() {
    return answer("stopPlayerTest");
}
int MockMediora::startLastmileProbeTest() {
    return answer("startLastmileProbeTest");
}
int MockMediora::stopLastmileProbeTest() {
    return answer("stopLastmileProbeTest");
}

// --- MockEngines ---

MockEngines::MockEngines(std::shared_ptr<MockScript> zq, std::shared_ptr<MockScript> agora) {
    // Each maker shares its script with every engine it builds. refuseCreate is read at creation
    // time and yields null.
    auto maker = [](std::shared_ptr<MockScript> s) -> MedioraEngineMaker {
        return [s]() -> std::unique_ptr<Mediora> {
            if (s->refuseCreate) return nullptr;
            return std::make_unique<MockMediora>(s);
        };
    };
    setMedioraEngineMaker(eMedioraType_ZQ, maker(std::move(zq)));
    setMedioraEngineMaker(eMedioraType_Agora, maker(std::move(agora)));
}

// Installs empty makers. Engines already made keep their scripts through their own shared
// pointers.
MockEngines::~MockEngines() {
    setMedioraEngineMaker(eMedioraType_ZQ, {});
    setMedioraEngineMaker(eMedioraType_Agora, {});
}
