/*
 * Builds, as plain strings, the script text a garden page is expected to write, so a test can
 * compare a whole page with one equality check.
 */
#include "tests/support/expected_output.h"

namespace garden::testing {

std::string expectedDrawing(const std::string& seeds, int member, const std::map<int, std::string>& beds) {
    std::string out = "<script language=JavaScript>{parent.gs(" + seeds + ");}</script>";
    out += "<script language=JavaScript>{parent.setMember(" + std::to_string(member) + ");}</script>";
    // All 25 beds are always written, in order; a bed missing from beds gets the all-zero
    // arguments.
    for (int b = 0; b < 25; ++b) {
        auto it = beds.find(b);
        out += "<script language=JavaScript>{parent.go(" + std::to_string(b) + "," +
               (it == beds.end() ? std::string("0,0,0") : it->second) + ");}</script>";
    }
    return out + "<script language=JavaScript>{parent.gg(0);}</script>";
}

std::string reloadTimer() {
    return "<script Language=JavaScript>setTimeout('this.location.href =\"show.asp\";',125000);</script>";
}

}  // namespace garden::testing
