// Error texts of the versioned packer view, whichever way a body pushes.
#include <gtest/gtest.h>

#include <string>

#include "protocol/sox/sox.h"

namespace {

// A text literal must not be packed as a bool.
template <class T>
concept Packable = requires(sox::Pack& p, const T& v) {
    // Without this check, a const char* could convert to bool and be packed as a single flag byte.
    p << v;
};
static_assert(!Packable<const char*>);
static_assert(Packable<std::string>);
static_assert(Packable<sox::Varstr>);

struct Body : sox::VSMarshallable {
    std::string s;
    bool viaOperator = true;
    // Both branches push the same varstr: once through operator<< after a 1-byte field, and once
    // directly. The test checks that both raise the same error text.
    void vsMarshal(sox::VSPack& p) const override {
        if (viaOperator)
            p << std::uint8_t(1) << s;
        else
            p.push_varstr(s);
    }
    void vsUnmarshal(const sox::VSUnpack& up) override { up >> s; }
};

struct Plain : sox::Marshallable {
    std::string s;
    void marshal(sox::Pack& p) const override { p << s; }
    void unmarshal(const sox::Unpack& up) override { up >> s; }
};

// Returns the PackError text, or "no error" when packing succeeds.
std::string packError(const sox::Marshallable& m) {
    sox::Buffer buf;
    sox::Pack pk(buf);
    try {
        pk << m;
    } catch (const sox::PackError& e) {
        return e.what();
    }
    return "no error";
}

TEST(ReviewSoxErrors, VarstrTooBigTextDependsOnTheView) {
    // 65536 bytes is one more than a 16-bit length can state, so every path throws. The texts
    // differ between the versioned view and the plain one.
    const std::string big(65536, 'z');
    Body viaOperator;
    viaOperator.s = big;
    Body direct;
    direct.s = big;
    direct.viaOperator = false;
    Plain plain;
    plain.s = big;
    EXPECT_EQ(packError(viaOperator), "push_varstr: sox::Varstr too big");
    EXPECT_EQ(packError(direct), "push_varstr: sox::Varstr too big");
    EXPECT_EQ(packError(plain), "push_varstr: varstr too big");

    // A plain record packed after a versioned one on the same buffer keeps its text.
    sox::Buffer buf;
    sox::Pack pk(buf);
    Body ok;
    ok.s = "fine";
    pk << ok;
    // Packing a versioned record first must not change the text the plain view reports afterwards
    // on the same buffer.
    EXPECT_THROW(pk << plain, sox::PackError);
    try {
        pk << plain;
    } catch (const sox::PackError& e) {
        EXPECT_STREQ(e.what(), "push_varstr: varstr too big");
    }
}

using Tiny = sox::BlockBuffer<sox::default_block_allocator_malloc_free<16>, 2>;

// The cases show a 32-byte cap: 19 + 13 = 32 fits, while 19 + 14, 20 + 13 and 0 + 33 fail. A
// replace that runs past the end grows the buffer, and a failed one leaves all 20 bytes as they
// were.
TEST(ReviewSoxBlockBuffer, FailedReplaceKeepsTheContent) {
    struct Case {
        std::size_t pos;
        std::size_t n;
        bool ok;
        const char* after;
    } cases[] = {
        {0, 33, false, "0123456789abcdefghij"},
        {19, 14, false, "0123456789abcdefghij"},
        {19, 13, true, "0123456789abcdefghiXXXXXXXXXXXXX"},
        {20, 13, false, "0123456789abcdefghij"},
        {4, 2, true, "0123XX6789abcdefghij"},
    };
    const std::string x(40, 'X');
    for (const Case& c : cases) {
        Tiny b;
        b.append("0123456789abcdefghij", 20);
        EXPECT_EQ(b.replace(c.pos, x.data(), c.n), c.ok) << c.pos << "+" << c.n;
        EXPECT_EQ(std::string(b.data(), b.size()), c.after) << c.pos << "+" << c.n;
    }
}

}  // namespace
