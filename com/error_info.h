#pragma once

#include <windows.h>

#include "myhua/frame/failure.h"

namespace garden::com {

// Hands a failing status to the caller as a script sees it in Err: the HRESULT of its number, and
// error information with the source "mern.myhua" and its description. Returns the HRESULT.
HRESULT reportFailure(const Status& status) noexcept;

}  // namespace garden::com
