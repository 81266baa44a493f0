// The wallet's routes with the red packets' 24-hour rule applied before a balance is read (the
// red-packet area provides it), kept apart from routes.hpp so only the wallet's files see it.
#pragma once

#include <functional>

#include "routes.hpp"

namespace velnor::ds {

// Every expired red packet's rest goes back to its sender, once.
void refund_due_red_packets(RedPacketStore& packets, Messaging& messaging, ConfigStore& config);
void add_wallet_routes(Routes r, WalletDeps deps, std::function<void()> settle_due);

}  // namespace velnor::ds
