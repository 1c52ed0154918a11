#pragma once
// The courseware list of a lesson: the host's courseware key and one record
// per courseware page, in the host's order.
#include <QList>
#include <QObject>
#include <QString>

// Three texts; the first of a courseware page is its picture URL.
struct QStringTriple {
    QString first;
    QString second;
    QString third;
};

class NewPPTMgr : public QObject {
    Q_OBJECT
public:
    explicit NewPPTMgr(QObject* parent = nullptr) : QObject(parent) {}

    void reset() {
        name.clear();
        pages.clear();
    }

    QString name;
    QList<QStringTriple> pages;
};
