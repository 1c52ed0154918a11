// How linkora sits in the process: marked never to be unloaded, and one
// default instance per message whichever module asks.
#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "service/schema/base.pb.h"

namespace {

struct Found {
    std::string path;
    bool nodelete = false;
};

int visit(dl_phdr_info* info, size_t, void* data) {
    auto* found = static_cast<Found*>(data);
    const char* slash = std::strrchr(info->dlpi_name, '/');
    if (std::strcmp(slash ? slash + 1 : info->dlpi_name, "liblinkora.so") != 0) return 0;
    found->path = info->dlpi_name;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
        const auto* dyn =
            reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        for (; dyn->d_tag != DT_NULL; ++dyn)
            if (dyn->d_tag == DT_FLAGS_1 && (dyn->d_un.d_val & DF_1_NODELETE))
                found->nodelete = true;
    }
    return 1;
}

TEST(LinkoraModule, StaysLoadedForTheLifeOfTheProcess) {
    Found found;
    dl_iterate_phdr(&visit, &found);
    ASSERT_FALSE(found.path.empty());
    EXPECT_TRUE(found.nodelete);
}

TEST(LinkoraModule, OneDefaultInstancePerMessageForEveryModule) {
    // What linkora registered with the runtime is what inline code here sees.
    using namespace zel::protocol;
    auto* factory = google::protobuf::MessageFactory::generated_factory();
    EXPECT_EQ(factory->GetPrototype(PBAPLoginReq::descriptor()), &PBAPLoginReq::default_instance());
    EXPECT_EQ(factory->GetPrototype(PBroadcastReq::descriptor()),
              &PBroadcastCrossSyncReq::default_instance().bcreq());
    // Linkora's own code hands out the same instance as an unset submessage.
    PBroadcastCrossSyncReq sync;
    const google::protobuf::Message& sub = sync.GetReflection()->GetMessage(
        sync, PBroadcastCrossSyncReq::descriptor()->FindFieldByName("bcReq"));
    EXPECT_EQ(&sub, &PBroadcastReq::default_instance());
}

}  // namespace
