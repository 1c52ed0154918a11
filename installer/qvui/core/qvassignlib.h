#pragma once
// QvAssignLib: the process's URL aliases. A resource name such as
// "qvgui:shadow.png" begins with an alias that resolve() replaces by its
// target ("dll:///theme/gui/shadow.png") before the URL is parsed.
//
// The first resolution (or initialise()) adds the defaults: "home" and "bin"
// (the program's folder URLs), "root" (as "bin") and "qvgui"
// ("dll:///theme/gui"). A one-letter prefix (a drive letter) is never an
// alias. An alias that leads back to one already expanded in the same
// resolution stops the expansion there (written to qvDebug).
//
// Thread rules: UI thread only; the instance is created once, safely.
#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvstring.h"

class QvAssignLib : public QvRttiObject {
    QV_RTTI(QvAssignLib)
public:
    static QvAssignLib& instance();

    QvAssignLib() = default;
    ~QvAssignLib() override;

    // Adds the default aliases once (until clear()).
    void initialise();
    // Replaces any earlier target of the alias.
    void setAssign(const QvString& alias, const QvString& target);
    // The text with its leading aliases expanded, every '\' made '/', and
    // trailing '/' removed.
    QvString resolve(const QvString& text);
    // Empties the table; the next resolution adds the defaults again.
    void clear();

    bool isInitialised() const { return initialised_; }
    QvString target(const QvString& alias) const { return assigns_.value(alias); }

private:
    bool initialised_ = false;
    QvMap<QvString, QvString> assigns_;
};
