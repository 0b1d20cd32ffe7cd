// Boost.JSON compiled into the host, as its header-only build allows.
#include <boost/json/src.hpp>
