#include "src/shell/gtk/desktop_dialogs.hpp"

#include <gtk/gtk.h>

#include "src/shell/gtk/system_opener.hpp"

namespace pellix::shell {

namespace {

FolderDialog& replaced() {
  static FolderDialog dialog;
  return dialog;
}

}  // namespace

void set_folder_dialog(FolderDialog dialog) { replaced() = std::move(dialog); }

std::optional<std::string> pick_folder(std::string_view title) {
  if (replaced()) return replaced()(title);
  GtkWindow* parent = nullptr;
  if (GApplication* app = g_application_get_default(); app != nullptr && GTK_IS_APPLICATION(app)) {
    parent = gtk_application_get_active_window(GTK_APPLICATION(app));
  }
  const std::string title_text(title);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title_text.c_str(), parent,
                                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  std::optional<std::string> picked;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = std::string(name);
      g_free(name);
    }
  }
  g_object_unref(dialog);
  return picked;
}

Status open_file_with_system(const std::filesystem::path& file) {
  GError* err = nullptr;
  char* uri = g_filename_to_uri(file.c_str(), nullptr, &err);
  if (uri == nullptr) {
    std::string why = err != nullptr ? err->message : "bad file name";
    g_clear_error(&err);
    return fail(why);
  }
  const std::string url(uri);
  g_free(uri);
  return open_with_system(url);
}

}  // namespace pellix::shell
