#pragma once
// Connections by signature text ("2clicked()" to "1on_btn1_clicked()"). The
// texts are part of the window's interface, so a misspelt one must not pass
// silently: every connection of the window goes through here, and each one
// that Qt refuses is counted (Qt itself warns with the texts).
#include <QObject>

// QObject::connect by signature texts; false, counted, when Qt refuses.
bool connectBySignature(const QObject* sender, const char* signal, const QObject* receiver,
                        const char* method, Qt::ConnectionType type = Qt::AutoConnection);

// Connections refused so far in this process.
int refusedSignatureConnects();
