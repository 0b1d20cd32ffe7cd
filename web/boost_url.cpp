// Boost.URL compiled into the host, as its header-only build allows.
#include <boost/url/src.hpp>
