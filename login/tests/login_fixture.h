#pragma once
// The login implementation under test: the library initialised on a
// scratch root (fake linkora, the login-core stand-in), the nine account
// callbacks registered, and what they received, from which thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "login/login/login_imp.h"
#include "login/tests/quirel_fixture.h"
#include "platform/morvane/morvane.h"

namespace quireltest {

// One call of a user callback: its name and arguments as text.
struct Call {
    std::string what;
    std::thread::id thread;
};

class LoginTest : public QuirelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // ZelProto_Init and every account callback registered.
    void init(const char* appKey = "key");
    protocol::login::LoginImp* imp() const;

    // Raises the record through the core and waits until it was handled.
    void raise(std::shared_ptr<MorvaneEvent> event);
    void apStatus(std::int32_t status);
    void answer(const std::string& json);
    // Status 5 through the login implementation, as the core's thread would:
    // a user is logged in and the ready wait runs.
    void logIn(std::uint32_t uid = 77);

    // Runs the library's thread until the callback count reaches n.
    bool waitCalls(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
    static std::vector<Call> calls();
    static std::vector<std::string> callTexts();
    static void clearCalls();
    // The requests the core received, by kind.
    std::vector<std::shared_ptr<const MorvaneRequest>> requests(std::uint32_t kind) const;
    // True when a statement of the library had exactly this text.
    bool wasLogged(const std::string& text) const;
    // Statements of the library that begin with the prefix.
    std::vector<std::string> loggedStartingWith(const std::string& prefix) const;
};

}  // namespace quireltest
