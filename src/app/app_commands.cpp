#include "app/app_commands.h"

namespace tavrin {

void register_state_commands(Dispatcher& dispatcher) {
  dispatcher.add("get_app_state", [](CommandContext& ctx) -> CommandOutcome {
    AppState copy;
    {
      auto rt = ctx.runtime().lock();
      copy = rt->state;
    }
    return to_json(copy);
  });
}

void register_all_commands(Dispatcher& dispatcher) {
  register_state_commands(dispatcher);
}

}  // namespace tavrin
