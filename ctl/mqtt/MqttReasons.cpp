#include "ctl/mqtt/MqttReasons.h"

#include <mosquitto.h>

#include <cctype>
#include <cstring>

namespace {

// A text as a clause: no full stop at its end, and a small first letter unless the word is an
// abbreviation ("TLS").
std::string AsClause(std::string Text) {
    while (!Text.empty() && (Text.back() == '.' || Text.back() == ' '))
        Text.pop_back();
    if (Text.size() > 1 && std::isupper(static_cast<unsigned char>(Text[0])) &&
        !std::isupper(static_cast<unsigned char>(Text[1])))
        Text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(Text[0])));
    return Text;
}

} // namespace

std::string MqttResultReason(int Code, int SystemError) {
    return AsClause(Code == MOSQ_ERR_ERRNO ? std::strerror(SystemError) : mosquitto_strerror(Code));
}

std::string BrokerLossLogLine(bool WasConnected, std::string_view Broker, std::string_view Reason,
                              std::string_view Next) {
    std::string Line;
    if (WasConnected) {
        Line = "lost the broker";
        if (!Broker.empty())
            Line.append(" ").append(Broker);
        // The library's reason for a lost connection says no more than that.
        if (Reason != MqttResultReason(MOSQ_ERR_CONN_LOST, 0))
            Line.append(": ").append(Reason);
    } else {
        // A failed connect names its broker itself.
        if (!Broker.empty() && !Reason.starts_with("cannot connect to "))
            Line.append(Broker).append(": ");
        Line.append(Reason);
    }
    return Line.append(Next);
}
