#pragma once
// QvUrl: a resource name split into scheme, user information, host, port,
// path (without its leading '/'), fragment and query, after its leading URL
// alias has been expanded (QvAssignLib). A text without ':' or with a drive
// letter before it is a "file" path as a whole. Absent parts are null.
//
//   qvgui:shadow.png          -> dll, host "", path theme/gui/shadow.png
//   dll://u@h:80/p/q.png?x=1  -> dll, user u, host h, port 80, path p/q.png, query x=1
//
// The query is everything after the first '?', the fragment what follows
// '#' before it; toString writes the fragment before the query.
#include "installer/qvui/core/qvstring.h"

class QvUrl {
public:
    QvUrl() = default;
    explicit QvUrl(const QvString& text);
    // 8-bit text in the ANSI code page (UTF-8 here).
    explicit QvUrl(const char* text);

    // False when a scheme is not followed by "//" (the scheme stays set).
    bool parse(const QvString& text);
    void clear();
    bool isEmpty() const { return empty_; }
    bool isValid() const { return valid_; }

    const QvString& scheme() const { return scheme_; }
    const QvString& userInfo() const { return userInfo_; }
    const QvString& host() const { return host_; }
    const QvString& port() const { return port_; }
    const QvString& path() const { return path_; }
    const QvString& fragment() const { return fragment_; }
    const QvString& query() const { return query_; }
    // The text named no scheme: its path is a file path as written (a
    // relative one is taken from the current folder), while a "file://"
    // URL's path lost its leading '/'.
    bool isPlainPath() const { return plainPath_; }

    QvString toString() const;

private:
    bool empty_ = true;
    bool valid_ = false;
    bool plainPath_ = false;
    QvString scheme_, userInfo_, host_, port_, path_, fragment_, query_;
};
