#pragma once
// The loader of the outside component store: one per process, made on first
// use and never destroyed; the store library is never unloaded. Until the
// store loads, every request tries again.
#include <mutex>

#include "base/commgr/commgr.h"
#include "base/kornel_api.h"

namespace Kornel::com {

class KORNEL_API QvComLoader {
public:
    static QvComLoader* instance();

    virtual HRESULT createComInstance(const char* id, IUnk* outer, comptr<IUnk>& out);
    // The store, loading it when needed; null when it cannot be loaded.
    comptr<IQVComStore> store();

    QvComLoader(const QvComLoader&) = delete;
    QvComLoader& operator=(const QvComLoader&) = delete;

private:
    QvComLoader() = default;
    virtual ~QvComLoader() = default;
    void createComStore();

    std::mutex lock_;
    comptr<IQVComStore> store_;
};

}  // namespace Kornel::com
