#pragma once
// The framework's small file layer: an I/O device base, QvFile on top of it,
// and file engines chosen per path by a list of engine handlers.
//
// Plain paths ('/' separators, UTF-8 on disk) go to the default engine over
// POSIX files; paths that begin with ":" go to the resource engine, whose
// operations are not implemented and only log. Positions and lengths are
// 64-bit; a read or write moves the whole length asked for (or up to the
// end of the file), never a 32-bit part of it.
//
// Thread rules: UI thread only; the handler list and the cached program
// path are created on first use.
#include <cstdint>

#include "installer/qvui/core/qvbytearray.h"
#include "installer/qvui/core/qvobject.h"
#include "installer/qvui/core/qvstring.h"

class QvFileEngine;

class QvIODevice : public QvObject {
public:
    enum OpenModeFlag {
        ReadOnly = 0x1,
        WriteOnly = 0x2,
        Append = 0x4,
        Truncate = 0x8,
        ReadWrite = 0x3
    };

    QvIODevice() : QvObject(nullptr) {}
    ~QvIODevice() override = default;

    virtual bool atEnd() const { return false; }
    // Stores the mode.
    virtual bool open(int mode);
    // Mode 0.
    virtual void close() { mode_ = 0; }
    virtual std::int64_t bytesAvailable() const { return 0; }
    virtual std::int64_t pos() const { return 0; }
    virtual bool seek(std::int64_t) { return true; }
    virtual std::int64_t size() const { return 0; }
    // Bytes moved; 0 on failure.
    virtual std::int64_t readData(char* buffer, std::int64_t length) = 0;
    virtual std::int64_t writeData(const char* buffer, std::int64_t length) = 0;

    int openMode() const { return mode_; }
    // bytesAvailable() bytes in one readData call; empty when nothing is
    // available or more than a byte array holds.
    QvByteArray readAll();

protected:
    int mode_ = 0;
};

class QvFile : public QvIODevice {
public:
    // The engine the handlers give for the path (may be null: every
    // operation then fails).
    explicit QvFile(const QvString& path);
    // Frees the engine, which closes a handle the caller left open.
    ~QvFile() override;

    bool atEnd() const override;
    // The engine's open; on success the mode is stored.
    bool open(int mode) override;
    // Closes the engine; the stored mode stays.
    void close() override;
    std::int64_t bytesAvailable() const override;
    std::int64_t pos() const override;
    bool seek(std::int64_t position) override;
    std::int64_t size() const override;
    std::int64_t readData(char* buffer, std::int64_t length) override;
    std::int64_t writeData(const char* buffer, std::int64_t length) override;

    QvFileEngine* engine() const { return engine_; }

private:
    QvFileEngine* engine_;
};

class QvFileEngine {
public:
    QvFileEngine() = default;
    QvFileEngine(const QvFileEngine&) = delete;
    QvFileEngine& operator=(const QvFileEngine&) = delete;
    // Virtual, so that a file's engine is destroyed as what it is.
    virtual ~QvFileEngine() = default;

    const QvString& path() const { return path_; }
    void setPath(const QvString& path) { path_ = path; }

    virtual bool atEnd() = 0;
    virtual std::int64_t pos() = 0;
    // -1 when unknown.
    virtual std::int64_t size() = 0;
    virtual bool open(int mode) = 0;
    virtual bool seek(std::int64_t position) = 0;
    virtual std::int64_t read(char* buffer, std::int64_t length) = 0;
    virtual std::int64_t write(const char* buffer, std::int64_t length) = 0;
    virtual void close() = 0;

private:
    QvString path_;
};

// The default engine: POSIX files, the path in UTF-8.
class QvWin32FileEngine : public QvFileEngine {
public:
    QvWin32FileEngine() = default;
    ~QvWin32FileEngine() override;

    bool atEnd() override;
    std::int64_t pos() override;
    // From the path, not the open file.
    std::int64_t size() override;
    // Read for 0x1, write for 0x2; 0x8 creates or truncates, else 0x2
    // creates a missing file, else the file must exist; 0x4 moves to the end.
    bool open(int mode) override;
    // Positions from 4 GiB on are refused.
    bool seek(std::int64_t position) override;
    std::int64_t read(char* buffer, std::int64_t length) override;
    std::int64_t write(const char* buffer, std::int64_t length) override;
    void close() override;

    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Paths beginning with ":": nothing is implemented.
class QvResourceFileEngine : public QvFileEngine {
public:
    bool atEnd() override;
    std::int64_t pos() override;
    std::int64_t size() override;
    bool open(int mode) override;
    bool seek(std::int64_t position) override;
    std::int64_t read(char* buffer, std::int64_t length) override;
    std::int64_t write(const char* buffer, std::int64_t length) override;
    void close() override;
};

// Joins the front of the process's handler list when made, leaves it when
// destroyed.
class QvFileEngineHandler {
public:
    QvFileEngineHandler();
    QvFileEngineHandler(const QvFileEngineHandler&) = delete;
    QvFileEngineHandler& operator=(const QvFileEngineHandler&) = delete;
    virtual ~QvFileEngineHandler();
    // An engine for the path, or null.
    virtual QvFileEngine* create(const QvString& path) const = 0;
};

// The first engine a handler gives, from the front of the list; null (and
// a debug line) when none does.
QvFileEngine* qvCreateFileEngine(const QvString& path);
// False for ":" paths; otherwise whether something exists at the path.
bool qvFileExists(const QvString& path);
// The program file's full path, read once.
QvString qvApplicationFilePath();
// The program's folder: the path up to its last '/' or '\'; the whole path
// when it has neither.
QvString qvApplicationDirPath();
// The same rule for a given path.
QvString qvDirPathOf(const QvString& path);
