// GTK dialogs: the file choosers (or their queued answers in tests) and the message box, run on
// the main thread and waited for from any other.
#include "platform/linux/gtk_framework.h"

#include <gtk/gtk.h>

#include "platform/dialog_answers.h"
#include "platform/linux/gtk_framework_private.h"

namespace tavrin::platform {

namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<std::pair<std::string, std::vector<std::string>>>& filters) {
  for (const auto& [name, extensions] : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& ext : extensions) gtk_file_filter_add_pattern(filter, fmt::format("*.{}", ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Runs a dialog on the main thread and waits for it from any other thread, as long as the user
// takes; `fallback` when the dialog could not run (its work failed, or the main loop has ended).
template <class T>
T on_main_and_wait(GtkFramework& fw, bool on_main, std::function<T()> work, T fallback) {
  if (on_main) return work();
  auto answer = call_on_main_thread(fw, std::move(work));
  return answer.ok() ? std::move(*answer) : std::move(fallback);
}

}  // namespace

std::optional<std::filesystem::path> GtkFramework::save_file_dialog(const SaveDialogOptions& options) {
  if (quitting_) return std::nullopt;
  if (!options_.dialog_answers.empty()) return take_dialog_answer(options_.dialog_answers, options.default_filename);
  auto main = find("main");
  std::function<std::optional<std::filesystem::path>()> work = [options, main]() -> std::optional<std::filesystem::path> {
    GtkWindow* parent = main && main->window && gtk_widget_get_visible(main->window) ? GTK_WINDOW(main->window) : nullptr;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_current_name(chooser, options.default_filename.c_str());
    add_filters(chooser, options.filters);
    std::optional<std::filesystem::path> answer;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      GFile* file = gtk_file_chooser_get_file(chooser);
      char* path = file ? g_file_get_path(file) : nullptr;
      answer = std::filesystem::path(path ? path : "");  // empty: a location that is no local file
      g_free(path);
      if (file) g_object_unref(file);
    }
    g_object_unref(dialog);
    return answer;
  };
  return on_main_and_wait(*this, on_main(), work, std::optional<std::filesystem::path>());
}

std::optional<std::vector<std::filesystem::path>> GtkFramework::open_file_dialog(const OpenDialogOptions& options) {
  if (quitting_) return std::nullopt;
  if (!options_.dialog_answers.empty()) {
    auto answer = take_dialog_answer(options_.dialog_answers);
    if (!answer) return std::nullopt;
    return std::vector<std::filesystem::path>{std::move(*answer)};
  }
  auto main = find("main");
  std::function<std::optional<std::vector<std::filesystem::path>>()> work =
      [options, main]() -> std::optional<std::vector<std::filesystem::path>> {
    GtkWindow* parent = main && main->window && gtk_widget_get_visible(main->window) ? GTK_WINDOW(main->window) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.empty() ? nullptr : options.title.c_str(), parent,
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    add_filters(chooser, options.filters);
    std::optional<std::vector<std::filesystem::path>> answer;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      answer.emplace();
      GSList* files = gtk_file_chooser_get_files(chooser);
      for (GSList* f = files; f != nullptr; f = f->next) {
        char* path = g_file_get_path(G_FILE(f->data));
        if (path) answer->emplace_back(path);
        g_free(path);
      }
      g_slist_free_full(files, g_object_unref);
    }
    g_object_unref(dialog);
    return answer;
  };
  return on_main_and_wait(*this, on_main(), work, std::optional<std::vector<std::filesystem::path>>());
}

void GtkFramework::message_dialog(std::string_view title, std::string_view text, MessageKind kind) {
  // Once the loop is ending only the main thread can still show a box (the dictations lost at
  // quit are told after the loop); another thread's work would never run.
  if (quitting_ && !on_main()) return;
  auto main = find("main");
  std::string t(title), m(text);
  std::function<bool()> work = [t, m, kind, main] {
    GtkWindow* parent = main && main->window && gtk_widget_get_visible(main->window) ? GTK_WINDOW(main->window) : nullptr;
    GtkMessageType type = kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                          : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                         : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", m.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), t.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return true;
  };
  on_main_and_wait(*this, on_main(), work, false);
}

}  // namespace tavrin::platform
