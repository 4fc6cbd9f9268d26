#pragma once

#include "app/ControlProtocol.h"

class TSipPhoneForm;

// The control commands that arrive over the program's socket, done as the operator's own clicks would do them:
// "Sim" or "Não" on the topmost incoming-call popup, the call button and "Reter"/"Recuperar" on the shown line, the
// tray's "Não perturbe", "Mascarar gravação" on the shown line. A command that cannot be done changes nothing and says
// why in its reply.
class TRemoteControl final
{
public:
    explicit TRemoteControl(TSipPhoneForm& window) : m_window(window) {}

    ControlProtocol::Reply execute(const ControlProtocol::Request& request);

private:
    ControlProtocol::Reply answerOrRefuse(bool answer);
    ControlProtocol::Reply hangUp();
    ControlProtocol::Reply hold();
    ControlProtocol::Reply doNotDisturb(bool on);
    ControlProtocol::Reply status();
    ControlProtocol::Reply mask(bool on);

    TSipPhoneForm& m_window;
};
