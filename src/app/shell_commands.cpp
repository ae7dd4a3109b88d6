#include "app/shell_commands.h"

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

}  // namespace tavrin
