/*
 * Shows the system's folder dialog through COM and returns the chosen folder's file system path,
 * or nothing after a cancel or when a step that yields the path fails. Interfaces are held in
 * small owners that release them on scope exit, which has to happen before COM is closed on this
 * thread.
 */
#include <windows.h>
#include <shobjidl.h>

#include <string>

#include "installer/window/picker.h"
#include "installer/wide_text.h"

namespace mx::installer {

namespace {


template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

}  // namespace

std::optional<std::filesystem::path> pick_native_folder(std::string_view title) {
    // The dialog needs COM on this thread; a thread already set up keeps its model.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::optional<std::filesystem::path> chosen;
    {
        // The inner block ends before CoUninitialize, so the dialog is released while COM is still
        // up.
        Released<IFileOpenDialog> dialog;
        if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog.p)))) {
            FILEOPENDIALOGOPTIONS options = 0;
            dialog.p->GetOptions(&options);
            // Added to the options just read, so the dialog's own defaults stay set.
            dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
            std::wstring wide_title = wide_of(title);
            dialog.p->SetTitle(wide_title.c_str());
            // Cancel comes back as a failure code, like any other failure.
            if (SUCCEEDED(dialog.p->Show(nullptr))) {
                Released<IShellItem> item;
                if (SUCCEEDED(dialog.p->GetResult(&item.p))) {
                    PWSTR path = nullptr;
                    if (SUCCEEDED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
                        chosen = std::filesystem::path(path);
                        CoTaskMemFree(path);
                    }
                }
            }
        }
    }
    // S_FALSE (COM was already set up here) counts as success and needs this balancing call;
    // RPC_E_CHANGED_MODE is a failure and must not get one.
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
}

}  // namespace mx::installer
