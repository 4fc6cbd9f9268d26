#pragma once

// Whether the program's replacements that let a request answer both an outbound proxy's and a registrar's
// challenges are in effect (see LinphoneAuthRetry.cpp).
bool linphoneAuthRetryActive();
