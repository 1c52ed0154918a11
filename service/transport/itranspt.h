#pragma once
// The transport that getTranspt hands to the login and session library, and
// the watcher through which it reports. The loader calls the transport's
// operations by their position; no virtual destructor: the core destroys the
// transport as the class that implements it.
namespace protocol::service {

class ITranspt {
protected:
    ~ITranspt() = default;
};

class ITransptWatcher;

}  // namespace protocol::service
