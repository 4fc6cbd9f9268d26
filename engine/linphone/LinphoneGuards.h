#pragma once

// Whether the program's replacements for faulty liblinphone and belle-sip functions are in effect (see
// LinphoneGuards.cpp): without them single malformed datagrams crash the library.
bool linphoneGuardsActive();
