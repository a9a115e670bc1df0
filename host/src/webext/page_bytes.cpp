// Runs in the page's web process. Gives the application page's bridge a way to
// take a byte answer (a large HTTP body) as the memory file the host filled,
// read straight into a Uint8Array, instead of through WebKit's resource
// loading 8 KB at a time with a message to this process for each piece.
#include "core/handle.hpp"
#include "shell/byte_call_names.hpp"

#include <cerrno>
#include <memory>

#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

namespace {

using namespace corvane::shell;
using corvane::adopt;
using corvane::FileDescriptor;
using corvane::GObjectPtr;
using corvane::ref;
using Value = GObjectPtr<JSCValue>;

WebKitWebExtension* g_extension = nullptr;

// The promise's two functions, held until the host answers.
struct Pending {
    Value resolve;
    Value reject;
};

void call(const Value& function, const Value& argument) {
    Value(jsc_value_function_call(function.get(), JSC_TYPE_VALUE, argument.get(), G_TYPE_NONE), adopt);
}

void reject_with(const Pending& pending, const char* text) {
    call(pending.reject, Value(jsc_value_new_string(jsc_value_get_context(pending.reject.get()), text), adopt));
}

// The mapped file as a Uint8Array, or none.
Value bytes_of(JSCContext* context, WebKitUserMessage* reply) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64))
        return {};
    const auto size = static_cast<std::size_t>(g_variant_get_uint64(parameters));
    if (size == 0)
        return Value(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, 0), adopt);
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    const FileDescriptor fd(fds ? g_unix_fd_list_get(fds, 0, nullptr) : -1);
    if (!fd)
        return {};
    // JavaScriptCore keeps array memory in its own cage and refuses outside
    // memory in the web process: the file is read once into the array.
    Value array(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size), adopt);
    gsize length = 0;
    auto* out = static_cast<char*>(jsc_value_typed_array_get_data(array.get(), &length));
    std::size_t done = 0;
    while (out && done < size) {
        const auto got = pread(fd.get(), out + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    if (done != size || length != size)
        return {};
    return array;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* raw_error = nullptr;
    const GObjectPtr<WebKitUserMessage> reply(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &raw_error), adopt);
    const corvane::GErrorPtr error(raw_error);
    if (!reply) {
        reject_with(*pending, error ? error->message : "no reply");
        return;
    }
    if (g_strcmp0(webkit_user_message_get_name(reply.get()), PAGE_CALL_FAILED) == 0) {
        GVariant* parameters = webkit_user_message_get_parameters(reply.get());
        const bool text = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING);
        reject_with(*pending, text ? g_variant_get_string(parameters, nullptr) : "no reply");
    } else if (const Value bytes = bytes_of(jsc_value_get_context(pending->resolve.get()), reply.get())) {
        call(pending->resolve, bytes);
    } else {
        reject_with(*pending, "the answer could not be mapped");
    }
}

// take(token, "<service>/<command>", argsJson, resolve, reject)
void take(const char* token, const char* path, const char* args, JSCValue* resolve, JSCValue* reject,
          gpointer page_id) {
    auto pending = std::make_unique<Pending>(Pending{Value(resolve, ref), Value(reject, ref)});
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
    const GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world), adopt);
    const Value function(jsc_value_new_function(context.get(), PAGE_CALL_FUNCTION, G_CALLBACK(take),
                                                GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE, 5,
                                                G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE,
                                                JSC_TYPE_VALUE),
                         adopt);
    jsc_context_set_value(context.get(), PAGE_CALL_FUNCTION, function.get());
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_extension = extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
