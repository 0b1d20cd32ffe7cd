/*
 * Turns a failing Status into an HRESULT and, where it can, into the thread's COM error
 * information.
 */
#include "com/error_info.h"

#include <oaidl.h>

#include "com/com_ref.h"
#include "com/mern.h"
#include "store/odbc/wide_text.h"

namespace garden::com {

HRESULT reportFailure(const Status& status) noexcept {
    const auto hr = static_cast<HRESULT>(status.hresult());
    try {
        ComRef<ICreateErrorInfo> create;
        // Without an error-info object, the bare HRESULT is still returned.
        if (FAILED(CreateErrorInfo(create.receive()))) {
            return hr;
        }
        create->SetGUID(IID__myhua);
        create->SetSource(const_cast<LPOLESTR>(L"mern.myhua"));
        std::u16string description = store::utf8ToUtf16(status.description());
        // The UTF-16 copy must live until SetDescription returns.
        create->SetDescription(reinterpret_cast<LPOLESTR>(description.data()));
        ComRef<IErrorInfo> info;
        // SetErrorInfo is called only if the object also answers IErrorInfo.
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(info.receive())))) {
            SetErrorInfo(0, info.get());
        }
    } catch (...) {
        // Out of memory while describing the failure: the caller still gets its number.
    }
    return hr;
}

}  // namespace garden::com
