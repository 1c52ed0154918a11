#pragma once
// A fake media library for the classroom's tests: its ZelMedia_* functions
// take the place of libmediora.so's in any test executable that links
// orvtest_fake_mediora (the executable's definitions come first, for the
// modules it loads too). Every call is journalled with its arguments and
// returns the scripted result; an accepted asynchronous call (result 0)
// answers later through its success or failure function, fired by
// QTimer::singleShot(0) on the calling thread, as the library answers on
// its caller's thread.
//
//   orvtest::FakeMediora& m = orvtest::FakeMediora::get();
//   m.reset();
//   m.setResult("ZelMedia_InitWithProjectType", -75);
//   ... the code under test initialises ...
//   EXPECT_EQ(m.callsOf("ZelMedia_InitWithProjectType")[0].args, "1000,7,/logs");
//
// UI thread only (as the classroom calls the library).
#include <string>
#include <vector>

#include "media/core/mediora_types.h"

namespace orvtest {

class FakeMediora {
public:
    struct Call {
        std::string fn;
        std::string args;  // joined by ','; a null text is "(null)", a callback "fn" or "0"
    };

    static FakeMediora& get();

    // Every result 0, every outcome success, no devices, engine type 0, an
    // empty journal.
    void reset();
    void setResult(const std::string& fn, int result);
    // How the accepted asynchronous calls of fn end from now on.
    void setOutcome(const std::string& fn, bool success, int code = 0, std::string message = {});
    void setDeviceCounts(int cameras, int mics, int players);
    void setSdkType(int type);

    std::vector<Call> calls() const { return calls_; }
    std::vector<Call> callsOf(const std::string& fn) const;
    // Outcomes fired so far.
    int fired() const { return fired_; }

    // The voice-status and quality functions registered last, with their
    // user pointers (null once cleared), for a test to call as the library
    // would.
    struct Registrations {
        MedioraVoiceStatusFn voiceStatus = nullptr;
        void* voiceStatusUser = nullptr;
        MedioraQualityParamFn quality = nullptr;
        void* qualityUser = nullptr;
    };
    Registrations registrations() const { return registrations_; }
    void setRegistrations(const Registrations& r) { registrations_ = r; }

    // The result functions and user pointer of fn's last asynchronous call,
    // for a test to answer again as the library would from its own thread
    // (all null before any).
    struct Answer {
        MedioraSuccessFn success = nullptr;
        MedioraFailFn fail = nullptr;
        void* user = nullptr;
    };
    Answer lastAnswer(const std::string& fn) const;
    void noteAnswer(const std::string& fn, const Answer& a);

    // The fake's side of the exported functions.
    int call(const char* fn, std::string args);
    struct Outcome {
        bool success = true;
        int code = 0;
        std::string message;
    };
    Outcome outcome(const std::string& fn) const;
    int deviceCount(int kind) const { return devices_[kind]; }
    int sdkType() const { return sdkType_; }
    void noteFired() { ++fired_; }

private:
    FakeMediora() = default;

    std::vector<Call> calls_;
    std::vector<std::pair<std::string, int>> results_;
    std::vector<std::pair<std::string, Outcome>> outcomes_;
    int devices_[3] = {0, 0, 0};
    int sdkType_ = 0;
    int fired_ = 0;
    Registrations registrations_;
    std::vector<std::pair<std::string, Answer>> answers_;
};

}  // namespace orvtest
