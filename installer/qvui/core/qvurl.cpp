/*
 * Splits a resource name into parts and joins them back. parse clears the object and expands the
 * alias through the QvAssignLib instance. It then either keeps the whole text as a file path, or
 * splits off the scheme, the authority up to the first '/', and the rest. toString writes each
 * non-empty part with its separator.
 */
#include "installer/qvui/core/qvurl.h"

#include "installer/qvui/core/qvargumentlist.h"
#include "installer/qvui/core/qvassignlib.h"

QvUrl::QvUrl(const QvString& text) {
    parse(text);
}

QvUrl::QvUrl(const char* text) {
    parse(QvString(text));
}

void QvUrl::clear() {
    *this = QvUrl();
}

bool QvUrl::parse(const QvString& text) {
    clear();
    // This is set before any early return, so a failed parse still reports not empty.
    empty_ = false;
    const QvString s = QvAssignLib::instance().resolve(text);
    const int colon = s.indexOf(u':');
    if (colon < 0 || qvIsDriveLetter(s.left(colon))) {
        scheme_ = QvString(u"file");
        path_ = s;
        plainPath_ = true;
        valid_ = true;
        return true;
    }
    scheme_ = s.left(colon);
    // On this failure valid_ stays false from clear().
    if (s.length() < colon + 3 || s.at(colon + 1) != u'/' || s.at(colon + 2) != u'/') return false;
    const QvString afterSlashes = qvRightFrom(s, colon + 3);
    const int slash = afterSlashes.indexOf(u'/');
    QvString authority = slash < 0 ? afterSlashes : afterSlashes.left(slash);
    QvString rest = slash < 0 ? QvString() : qvRightFrom(afterSlashes, slash + 1);

    const int at = authority.indexOf(u'@');
    const int lastColon = authority.lastIndexOf(u':');
    if (at >= 0 && lastColon > at) {
        port_ = qvRightFrom(authority, lastColon + 1);
        authority = authority.left(lastColon);
    }
    if (at >= 0) {
        userInfo_ = authority.left(at);
        host_ = qvRightFrom(authority, at + 1);
    } else {
        host_ = authority;
    }

    if (!rest.isEmpty()) {
        // The query is cut first: in "p#f?q" the fragment is "f", while in "p?q#f" the query is
        // "q#f".
        const int q = rest.indexOf(u'?');
        if (q >= 0) {
            query_ = qvRightFrom(rest, q + 1);
            rest = rest.left(q);
        }
        const int hash = rest.indexOf(u'#');
        if (hash >= 0) {
            fragment_ = qvRightFrom(rest, hash + 1);
            rest = rest.left(hash);
        }
        path_ = rest;
    }
    valid_ = true;
    return true;
}

QvString QvUrl::toString() const {
    QvString out;
    if (!scheme_.isEmpty()) out.append(scheme_).append(u"://");
    if (!userInfo_.isEmpty()) out.append(userInfo_).append(u'@');
    if (!host_.isEmpty()) out.append(host_);
    if (!port_.isEmpty()) out.append(u':').append(port_);
    if (!path_.isEmpty()) out.append(u'/').append(path_);
    if (!fragment_.isEmpty()) out.append(u'#').append(fragment_);
    if (!query_.isEmpty()) out.append(u'?').append(query_);
    return out;
}
