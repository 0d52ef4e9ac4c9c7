/*
 * Composes the two stderr texts around the address's shown form; neither ends in a newline, so a
 * caller can append to it, as watch does with "; reconnecting".
 */
#include "ctl/SessionMessages.h"

std::string CannotConnectMessage(const TBoardAddress& Address, std::string_view Reason) {
    return "cannot connect to " + Address.Shown() + ": " + std::string(Reason);
}

std::string ConnectionLostMessage(const TBoardAddress& Address, uint16_t ErrCode) {
    return "connection to " + Address.Shown() +
           (ErrCode != 0 ? " lost: error #" + std::to_string(ErrCode) : " closed by the board");
}
