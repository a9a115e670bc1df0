// Runs in the page's web process. Gives the application page's bridge a way to
// take a byte answer (a large HTTP body) as the memory file the host filled,
// read straight into a Uint8Array, instead of through WebKit's resource
// loading 8 KB at a time with a message to this process for each piece.
#include "shell/byte_call_names.hpp"

#include <cerrno>
#include <memory>

#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

namespace {

using namespace corvane::shell;

WebKitWebExtension* g_extension = nullptr;

// The promise's two functions, held until the host answers.
struct Pending {
    JSCValue* resolve;
    JSCValue* reject;
    Pending(JSCValue* on_bytes, JSCValue* on_error)
        : resolve(JSC_VALUE(g_object_ref(on_bytes))), reject(JSC_VALUE(g_object_ref(on_error))) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
        g_object_unref(resolve);
        g_object_unref(reject);
    }
};

void call(JSCValue* function, JSCValue* argument) {
    if (auto* result = jsc_value_function_call(function, JSC_TYPE_VALUE, argument, G_TYPE_NONE))
        g_object_unref(result);
}

void reject_with(const Pending& pending, const char* text) {
    JSCValue* reason = jsc_value_new_string(jsc_value_get_context(pending.reject), text);
    call(pending.reject, reason);
    g_object_unref(reason);
}

// The mapped file as a Uint8Array, or nullptr.
JSCValue* bytes_of(JSCContext* context, WebKitUserMessage* reply) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64))
        return nullptr;
    const auto size = static_cast<std::size_t>(g_variant_get_uint64(parameters));
    if (size == 0)
        return jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, 0);
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    const int fd = fds ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
    if (fd < 0)
        return nullptr;
    // JavaScriptCore keeps array memory in its own cage and refuses outside
    // memory in the web process: the file is read once into the array.
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    gsize length = 0;
    auto* out = static_cast<char*>(jsc_value_typed_array_get_data(array, &length));
    std::size_t done = 0;
    while (out && done < size) {
        const auto got = pread(fd, out + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    close(fd);
    if (done != size || length != size) {
        g_object_unref(array);
        return nullptr;
    }
    return array;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (!reply) {
        reject_with(*pending, error ? error->message : "no reply");
        g_clear_error(&error);
        return;
    }
    if (g_strcmp0(webkit_user_message_get_name(reply), PAGE_CALL_FAILED) == 0) {
        GVariant* parameters = webkit_user_message_get_parameters(reply);
        const bool text = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING);
        reject_with(*pending, text ? g_variant_get_string(parameters, nullptr) : "no reply");
    } else if (JSCValue* bytes = bytes_of(jsc_value_get_context(pending->resolve), reply)) {
        call(pending->resolve, bytes);
        g_object_unref(bytes);
    } else {
        reject_with(*pending, "the answer could not be mapped");
    }
    g_object_unref(reply);
}

// take(token, "<service>/<command>", argsJson, resolve, reject)
void take(const char* token, const char* path, const char* args, JSCValue* resolve, JSCValue* reject,
          gpointer page_id) {
    auto pending = std::make_unique<Pending>(resolve, reject);
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension, GPOINTER_TO_SIZE(page_id));
    if (!page) {
        reject_with(*pending, "no reply");
        return;
    }
    WebKitUserMessage* message = webkit_user_message_new(
        PAGE_CALL_MESSAGE, g_variant_new("(sss)", token ? token : "", path ? path : "", args ? args : ""));
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, pending.release());
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* function = jsc_value_new_function(
        context, PAGE_CALL_FUNCTION, G_CALLBACK(take), GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr,
        G_TYPE_NONE, 5, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    jsc_context_set_value(context, PAGE_CALL_FUNCTION, function);
    g_object_unref(function);
    g_object_unref(context);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_extension = extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
