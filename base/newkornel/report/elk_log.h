#pragma once
// The ELK module's own log lines, which go only to the sink the host sets:
//
//   [<thread id>][ELK][<file>::<function>():<line>] <message>
//
//   ELK_LOG(2, "stavlo::Init") << "work threads: " << n;
#include <sstream>
#include <string>

namespace stavlo {
namespace detail {

// True when a sink is set (the line is then worth building).
bool elkLogEnabled();
void elkLog(int level, const char* file, const char* function, int line,
            const std::string& message);

class ElkLine {
public:
    ElkLine(int level, const char* file, const char* function, int line)
        : level_(level), file_(file), function_(function), line_(line), on_(elkLogEnabled()) {}
    ~ElkLine() {
        if (on_) elkLog(level_, file_, function_, line_, text_.str());
    }
    ElkLine(const ElkLine&) = delete;
    ElkLine& operator=(const ElkLine&) = delete;

    template <class T>
    ElkLine& operator<<(const T& v) {
        if (on_) text_ << v;
        return *this;
    }

private:
    int level_;
    const char* file_;
    const char* function_;
    int line_;
    bool on_;
    std::ostringstream text_;
};

}  // namespace detail
}  // namespace stavlo

#define ELK_LOG(level, function) ::stavlo::detail::ElkLine((level), __FILE__, (function), __LINE__)
