#pragma once
// The component manager, the loader of the outside component store, the root
// component's interfaces and the SDK version exports.
//
// Kornel::com::comMgr() is the process-wide registry of named services and
// of one root component per client name. Components kornel does not make
// itself come from the component store in libmolvane.so, loaded from the
// application root on first need (and retried until it loads).
//
// Wide text is UTF-16 (std::u16string).
#include <cstdint>
#include <map>
#include <string>

#include "base/commgr/unk.h"
#include "base/kornel_api.h"
#include "platform/win/hresult.h"

// The outside component store. kornel calls exactly these, in this order.
struct IQVComStore : IUnk {
    virtual std::u16string componentInfoA(const char* clientName) = 0;
    virtual bool getComponentLevel(const char* clientName, int* level) = 0;
    virtual void storeCall2(std::uint32_t a) = 0;
    virtual void storeCall3(std::uint32_t a) = 0;
    virtual void onServiceRegistered(const char* name, comptr<IUnk> service) = 0;
    virtual int storeCall5(std::uint32_t a, std::uint32_t b) = 0;
    virtual bool storeCall6(std::uint32_t a, std::uint32_t b) = 0;
    virtual std::string storeCall8(std::uint32_t a) = 0;
    virtual int storeCall7(std::uint32_t a) = 0;
    virtual void storeCall1(std::uint32_t a) = 0;
    virtual bool createComponent(const char* id, IUnk* outer, comptr<IUnk>& out) = 0;
    virtual std::u16string componentInfoB(const char* clientName) = 0;
    virtual void storeCall4(std::uint32_t a) = 0;
    virtual int levelInfo(int level) = 0;
};
ORV_DECLARE_IID(IQVComStore);

struct IQVComRoot : IUnk {
    virtual HRESULT createComInstance(const char* id, IUnk* outer, comptr<IUnk>& out) = 0;
    virtual comptr<IUnk> getService(const char* name) = 0;
};
ORV_DECLARE_IID(IQVComRoot);

struct IServiceRegister : IUnk {
    virtual bool registerService(const char* name, comptr<IUnk> service) = 0;
    virtual bool unregisterService(const char* name) = 0;
};
ORV_DECLARE_IID(IServiceRegister);

namespace Kornel::com {

struct IQVComponentMiscInfo : IUnk {
    virtual std::u16string componentInfoA() = 0;
    virtual std::u16string appRootPath() = 0;
    virtual std::u16string componentInfoB() = 0;
    virtual int levelInfo() = 0;
    virtual void setMiscInfo(const std::string& key, const std::string& value) = 0;
    virtual std::string getMiscInfo(const std::string& key) = 0;
};

struct IQVSdkVersion : IUnk {
    virtual unsigned componentSdkVersion() = 0;
    virtual std::u16string componentSdkVersionString() = 0;
    virtual std::u16string componentSdkVersionStringHex() = 0;
    virtual unsigned majorVersion() = 0;
    virtual unsigned minorVersion() = 0;
    virtual unsigned patchVersion() = 0;
};

// A level-aware service: the root hands out one instance per client.
struct IQVComponentLevel : IUnk {
    virtual void setLevel(int level) = 0;
    virtual int getLevel() = 0;
    virtual void setName(const std::string& name) = 0;
    virtual std::string getName() = 0;
    virtual comptr<IQVComponentLevel> newInstance() = 0;
};

struct IRootSink : IUnk {
    virtual void onServiceUnregistered(const char* name) = 0;
};

struct IQVLanguageInfo : IUnk {
    virtual std::u16string languageId() = 0;
};

struct IQVCmdLine : IUnk {
    virtual bool getArguments(std::map<std::u16string, std::u16string>& out) = 0;
    virtual bool getArgument(const std::u16string& key, std::u16string& value) = 0;
};

struct IQVCmdLineWritter : IUnk {
    virtual bool addArgument(const std::u16string& key, const std::u16string& value) = 0;
    virtual bool removeArgument(const std::u16string& key) = 0;
};

// The registry. Not an IUnk: it lives for the whole process.
struct IQVComMgr {
    virtual comptr<IUnk> getComRoot(const char* name) = 0;
    virtual comptr<IUnk> getServiceW(const std::u16string& name) = 0;
    virtual comptr<IUnk> getService(const std::string& name) = 0;
    virtual void storeCall1(std::uint32_t a) = 0;
    virtual bool createService(const char* id) = 0;
    virtual bool registerService(const char* name, comptr<IUnk> service) = 0;
    virtual bool unregisterService(const char* name) = 0;
    // storeCall2 to 4, 7 and 8 do nothing off the thread that made the manager.
    virtual void storeCall2(std::uint32_t a) = 0;
    virtual void storeCall3(std::uint32_t a) = 0;
    virtual void storeCall4(std::uint32_t a) = 0;
    virtual int storeCall5(std::uint32_t a, std::uint32_t b) = 0;
    virtual bool storeCall6(std::uint32_t a, std::uint32_t b) = 0;
    virtual int storeCall7(std::uint32_t a) = 0;
    virtual std::string storeCall8(std::uint32_t a) = 0;

protected:
    ~IQVComMgr() = default;
};

// The one manager, made on the first call (also when threads race); the
// calling thread of that first call is the manager's creating thread.
KORNEL_API IQVComMgr* comMgr();

// Creates a component through the component store; true exactly on S_OK.
KORNEL_API bool coCreateComInstance(const char* id, IUnk* outer, comptr<IUnk>& out);

}  // namespace Kornel::com

ORV_DECLARE_IID_AS(Kornel::com::IQVComponentMiscInfo, "IQVComponentMiscInfo");
ORV_DECLARE_IID_AS(Kornel::com::IQVSdkVersion, "IQVSdkVersion");
ORV_DECLARE_IID_AS(Kornel::com::IQVComponentLevel, "IQVComponentLevel");
ORV_DECLARE_IID_AS(Kornel::com::IRootSink, "IRootSink");
ORV_DECLARE_IID_AS(Kornel::com::IQVLanguageInfo, "IQVLanguageInfo");
ORV_DECLARE_IID_AS(Kornel::com::IQVCmdLine, "IQVCmdLine");
ORV_DECLARE_IID_AS(Kornel::com::IQVCmdLineWritter, "IQVCmdLineWritter");

// SDK version: 5.44.0.
KORNEL_API unsigned componentSdkVersion();
KORNEL_API std::u16string componentSdkVersionString();
KORNEL_API std::u16string componentSdkVersionStringHex();
KORNEL_API unsigned majorVersion();
KORNEL_API unsigned minorVersion();
KORNEL_API unsigned patchVersion();

// kornel's component entry, looked up by name by the component store.
extern "C" KORNEL_API HRESULT createComInstance(const char* id, IUnk* outer, IUnk** out);
