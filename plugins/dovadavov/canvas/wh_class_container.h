#pragma once
// Makes the canvas factory, then the class controller over it, and connects
// the controller to the whiteboard client. The root deletes it through the
// virtual destructor, which deletes the controller, then the factory. The
// page host may become the controller's parent and delete it first: the
// container then holds null.
#include <QObject>
#include <QPointer>

class WHNetWork;
class WHCanvasFactory;
class WHObject;
class ZQClass;

// The controller's connections to itself (the start queued) and to the
// whiteboard client, by their signature texts; false when one could not be
// made.
bool connectClassController(ZQClass* zqclass, WHNetWork* network);

class WHClassContainer : public QObject {
public:
    WHClassContainer(WHObject* owner, WHNetWork* network);
    ~WHClassContainer() override;
    WHClassContainer(const WHClassContainer&) = delete;
    WHClassContainer& operator=(const WHClassContainer&) = delete;

    ZQClass* getZQClass() const;
    WHCanvasFactory* canvasFactory() const { return factory_; }
    // Whether every connection was made (one is false when a signal or slot
    // text does not match).
    bool connected() const { return connected_; }

private:
    WHCanvasFactory* factory_;
    QPointer<ZQClass> zqclass_;
    bool connected_ = true;
};
