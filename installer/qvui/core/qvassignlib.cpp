/*
 * Keeps a table of URL aliases and expands the leading alias of a resource name, round after
 * round, until the prefix before the first colon is no alias. resolve calls initialise first,
 * which fills in the defaults from the program's folder URLs once. clear empties the table and
 * lets the next resolve fill it again.
 */
#include "installer/qvui/core/qvassignlib.h"

#include "installer/qvui/core/qvargumentlist.h"
#include "installer/qvui/core/qvdebug.h"
#include "installer/qvui/core/qvvector.h"

QV_RTTI_IMPL(QvAssignLib, QvRttiObject, qvFourCC("ASLB"))

QvAssignLib& QvAssignLib::instance() {
    // The instance is created on first use and never deleted, so the destructor never runs for it.
    static QvAssignLib* const lib = new QvAssignLib;
    return *lib;
}

QvAssignLib::~QvAssignLib() {
    if (initialised_) clear();
}

void QvAssignLib::initialise() {
    if (initialised_) return;
    initialised_ = true;
    const QvString home = qvHomeFolderUrl();
    const QvString bin = qvModuleFolderUrl();
    if (!home.isEmpty()) setAssign(QvString(u"home"), home);
    if (!bin.isEmpty()) {
        setAssign(QvString(u"bin"), bin);
        setAssign(QvString(u"root"), bin);
    }
    setAssign(QvString(u"qvgui"), QvString(u"dll:///theme/gui"));
}

void QvAssignLib::setAssign(const QvString& alias, const QvString& target) {
    assigns_.remove(alias);
    assigns_.insert(alias, target);
}

QvString QvAssignLib::resolve(const QvString& text) {
    initialise();
    QvString s = text;
    QvVector<QvString> used;
    for (;;) {
        const int colon = s.indexOf(u':');
        // A colon at 0 or 1 ends the expansion, as does no colon at all; that covers an empty
        // prefix and a drive letter such as C:.
        if (colon < 2) break;
        const QvString alias = s.left(colon);
        const auto it = assigns_.constFind(alias);
        if (it == assigns_.constEnd()) break;
        if (used.contains(alias)) {
            qvDebug() << "QvAssignLib: alias" << alias << "leads back to itself in" << text;
            break;
        }
        used.append(alias);
        const QvString rest = qvRightFrom(s, colon + 1);
        QvString target = it.value();
        if (target.isEmpty()) {
            s = QvString(u"");
            break;
        }
        const int n = target.length();
        const bool endsColon = target.at(n - 1) == u':';
        const bool endsColonSlash = n >= 2 && target.at(n - 2) == u':' && target.at(n - 1) == u'/';
        if (!endsColon && !endsColonSlash) target.append(u'/');
        target.append(rest);
        s = target;
    }
    qvToForwardSlashes(s);
    return qvTrimTrailing(s, u'/');
}

void QvAssignLib::clear() {
    assigns_.clear();
    initialised_ = false;
}
