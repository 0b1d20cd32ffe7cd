#pragma once

#include <oaidl.h>

#include <string_view>
#include <vector>

#include "myhua/frame/value.h"

namespace garden::com {

// Calls on the page engine's objects (or a script's stand-ins for them) by name, as a page script
// would: the member is looked up without regard to case, through IDispatchEx where the object
// has it (script objects answer only there) and GetIDsOfNames otherwise. A property read and a
// call with arguments both go as DISPATCH_METHOD | DISPATCH_PROPERTYGET, as scripts send them.
// A failure of the call becomes a Failure with the object's own number and description.

// The member's result as a Value; an object result is read through its default member.
Value getMember(IDispatch* target, std::string_view name, const std::vector<Value>& arguments);
// The member's value, which must be an object, with a reference of its own for the caller: read
// as a property, or called when it answers only a call.
IDispatch* getObjectMember(IDispatch* target, std::string_view name);
// Calls a method for its effect.
void callMethod(IDispatch* target, std::string_view name, const std::vector<Value>& arguments);
// The default member (DISPID_VALUE) with arguments: Session("key"), Application("key").
Value getDefaultMember(IDispatch* target, const std::vector<Value>& arguments);
// The default member without arguments: what an object stands for as a value.
Value defaultValueOf(IDispatch* target);

}  // namespace garden::com
