// Why a call of libmosquitto failed, in words that read as part of the bridge's own sentences:
// "connection refused", "the connection was lost". libmosquitto's own texts are sentences of their
// own ("The connection was lost."), and for a system error it gives the system's text, which the
// bridge once repeated ("Connection refused: Connection refused; retrying").
#pragma once

#include <string>
#include <string_view>

// Code: a libmosquitto result; SystemError: errno, for MOSQ_ERR_ERRNO.
std::string MqttResultReason(int Code, int SystemError);

// What the bridge logs when a connection to Broker fails or is lost, before it tries again (Next:
// "; retrying", "; trying host2:1883"): "cannot connect to ...: connection refused; retrying",
// "lost the broker; retrying". Broker is empty where the bridge has only one.
std::string BrokerLossLogLine(bool WasConnected, std::string_view Broker, std::string_view Reason,
                              std::string_view Next);
