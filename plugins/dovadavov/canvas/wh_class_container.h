#pragma once
// Makes the canvas's class controller and connects it to the whiteboard
// client. The root deletes it through the virtual destructor, which
// deletes the controller.
#include <QObject>

class WHNetWork;
class WHObject;
class ZQClass;

class WHClassContainer : public QObject {
public:
    WHClassContainer(WHObject* owner, WHNetWork* network);
    ~WHClassContainer() override;
    WHClassContainer(const WHClassContainer&) = delete;
    WHClassContainer& operator=(const WHClassContainer&) = delete;

    ZQClass* getZQClass() const { return zqclass_; }
    // Whether every connection was made (one is false when a signal or slot
    // text does not match).
    bool connected() const { return connected_; }

private:
    ZQClass* zqclass_;
    bool connected_ = true;
};
