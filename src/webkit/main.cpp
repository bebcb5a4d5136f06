// resolvista-webkit: one WebKitGTK web view of an exact size, for snapshots, driven by our programs
// over its standard input and output (GTK and Qt never share a process). It is never shown: the
// view lives in an off-screen window on the X display it is given.
//
// Requests, a line each: "ID VERB ARGS", texts in base64:
//   ID size W H SCALE     lay the page out for a screen of W x H CSS pixels at SCALE device
//                         pixels each
//   ID agent TEXT         the identity pages see (empty: WebKit's own)
//   ID load URL           answered once the page has loaded ("ok STATUS": the HTTP status its
//                         server answered the document with, 0 for none) or failed ("error REASON")
//   ID fresh              a page of its own from now: a new web view with website data of its own
//                         (cookies, storage, caches, service workers), the one before gone
//   ID stop               gives up a load, leaving an empty page
//   ID restart            ends the page's process (a script that never returns) for a fresh one
//   ID script BODY        runs an async function body in a world of ours; "ok TEXT" is the string
//                         it gave
//   ID snapshot WHOLE     the visible part (0) or the whole document (1):
//                         "ID picture W H STRIDE BYTES", then that many bytes of 32-bit pixels
// Answers: "ID ok [TEXT]" or "ID error REASON". Unasked: "0 ready VERSION AGENT" first, then
// "0 crashed" whenever the page's process ended, "0 requests INFLIGHT STARTED" whenever a request of
// the page (of its document or frames, those its scripts make after the load too) begins or ends
// (STARTED counts them since the last load asked for). Dialogs are dismissed (leaving a page is allowed),
// file choosers cancelled, downloads, new windows, printing and permissions refused. It ends when
// its input closes.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Helper
{
    GtkWidget *window = nullptr;
    WebKitWebContext *context = nullptr;
    WebKitWebView *view = nullptr;
    std::string agent; // the identity pages see; empty: WebKit's own
    int width = 1024, height = 768;
    std::string input;
    // The load being waited for, and whether its end has been seen: answers of a load given up
    // come before the next one starts.
    unsigned long load = 0;
    bool loadStarted = false;
    std::string loadError;
    int scale = 1;
    // The page's requests since the last load asked for; those of an older one are not counted.
    int inFlight = 0;
    unsigned long started = 0;
    unsigned long requestGeneration = 1;
    std::string documentScript; // run at the start of every document, in the page's world
};

Helper helper;

void writeAll(const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::exit(0); // nobody reads us any more
        p += n;
        size -= size_t(n);
    }
}

std::string base64(const std::string &text)
{
    gchar *encoded = g_base64_encode(reinterpret_cast<const guchar *>(text.data()), text.size());
    std::string out = encoded;
    g_free(encoded);
    return out;
}

std::string unbase64(const std::string &text)
{
    gsize size = 0;
    guchar *decoded = g_base64_decode(text.c_str(), &size);
    std::string out(reinterpret_cast<const char *>(decoded), size);
    g_free(decoded);
    return out;
}

void answer(unsigned long id, const std::string &line)
{
    const std::string out = std::to_string(id) + ' ' + line + '\n';
    writeAll(out.data(), out.size());
}

void ok(unsigned long id, const std::string &text = std::string())
{
    answer(id, text.empty() ? "ok" : "ok " + base64(text));
}

void fail(unsigned long id, const std::string &reason)
{
    answer(id, "error " + base64(reason.empty() ? "failed" : reason));
}

void endLoad(const std::string &error)
{
    if (!helper.load)
        return;
    const unsigned long id = std::exchange(helper.load, 0);
    if (!error.empty()) {
        fail(id, error);
        return;
    }
    // What the server answered the document with, its error pages included.
    WebKitWebResource *resource = webkit_web_view_get_main_resource(helper.view);
    WebKitURIResponse *response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    ok(id, std::to_string(response ? webkit_uri_response_get_status_code(response) : 0));
}

// --- the page's network requests, for the readiness of the page

void tellRequests()
{
    answer(0, "requests " + std::to_string(helper.inFlight) + ' ' + std::to_string(helper.started));
}

void onResourceFinished(WebKitWebResource *resource, gpointer)
{
    if (GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(resource), "resolvista-generation")) !=
        helper.requestGeneration)
        return;
    g_object_set_data(G_OBJECT(resource), "resolvista-generation", nullptr);
    if (helper.inFlight > 0)
        --helper.inFlight;
    tellRequests();
}

void onResourceStarted(WebKitWebView *, WebKitWebResource *resource, WebKitURIRequest *, gpointer)
{
    ++helper.inFlight;
    ++helper.started;
    g_object_set_data(G_OBJECT(resource), "resolvista-generation",
                      GSIZE_TO_POINTER(helper.requestGeneration));
    // "finished" comes after a failure too.
    g_signal_connect(resource, "finished", G_CALLBACK(onResourceFinished), nullptr);
    tellRequests();
}

void forgetRequests()
{
    ++helper.requestGeneration;
    helper.inFlight = 0;
    helper.started = 0;
    tellRequests();
}

// --- the page's own requests

gboolean onDialog(WebKitWebView *, WebKitScriptDialog *dialog, gpointer)
{
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    default: // an alert is seen and gone; a prompt gets no text
        break;
    }
    return TRUE;
}

gboolean onFileChooser(WebKitWebView *, WebKitFileChooserRequest *request, gpointer)
{
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

gboolean onPermission(WebKitWebView *, WebKitPermissionRequest *request, gpointer)
{
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean onPrint(WebKitWebView *, WebKitPrintOperation *, gpointer)
{
    return TRUE;
}

GtkWidget *onCreate(WebKitWebView *, WebKitNavigationAction *, gpointer)
{
    return nullptr;
}

gboolean onPolicy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
        !webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision); // a download
        return TRUE;
    }
    return FALSE;
}

void onDownload(WebKitWebContext *, WebKitDownload *download, gpointer)
{
    webkit_download_cancel(download);
}

void onLoadChanged(WebKitWebView *, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_STARTED) {
        helper.loadStarted = true;
        return;
    }
    if (event == WEBKIT_LOAD_FINISHED && helper.loadStarted)
        endLoad(helper.loadError);
}

gboolean onLoadFailed(WebKitWebView *, WebKitLoadEvent, gchar *, GError *error, gpointer)
{
    if (helper.loadStarted && helper.loadError.empty())
        helper.loadError = error && error->message ? error->message : "failed";
    return TRUE; // no error page of WebKit's own
}

void onTerminated(WebKitWebView *, WebKitWebProcessTerminationReason reason, gpointer)
{
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return; // asked for: the next load is already on its way
    endLoad(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the page's process ran out of memory"
                                                               : "the page's process ended");
    answer(0, "crashed");
}

// --- requests

void onScript(GObject *view, GAsyncResult *result, gpointer data)
{
    const auto id = reinterpret_cast<unsigned long>(data);
    GError *error = nullptr;
    JSCValue *value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        fail(id, error ? error->message : "no answer");
        g_clear_error(&error);
        return;
    }
    if (jsc_value_is_string(value)) {
        gchar *text = jsc_value_to_string(value);
        ok(id, text);
        g_free(text);
    } else {
        fail(id, "not a string");
    }
    g_object_unref(value);
}

void onSnapshot(GObject *view, GAsyncResult *result, gpointer data)
{
    const auto id = reinterpret_cast<unsigned long>(data);
    GError *error = nullptr;
    cairo_surface_t *surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!surface) {
        fail(id, error ? error->message : "no picture");
        g_clear_error(&error);
        return;
    }
    cairo_surface_t *image = surface;
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        double sx = 1, sy = 1;
        cairo_surface_get_device_scale(surface, &sx, &sy);
        cairo_t *probe = cairo_create(surface);
        double x1, y1, x2, y2;
        cairo_clip_extents(probe, &x1, &y1, &x2, &y2);
        cairo_destroy(probe);
        image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int((x2 - x1) * sx), int((y2 - y1) * sy));
        cairo_t *cr = cairo_create(image);
        cairo_scale(cr, sx, sy);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image),
              stride = cairo_image_surface_get_stride(image);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS || width <= 0 || height <= 0) {
        fail(id, "no picture");
    } else {
        const size_t bytes = size_t(stride) * size_t(height);
        answer(id, "picture " + std::to_string(width) + ' ' + std::to_string(height) + ' ' +
                       std::to_string(stride) + ' ' + std::to_string(bytes));
        writeAll(cairo_image_surface_get_data(image), bytes);
    }
    if (image != surface)
        cairo_surface_destroy(image);
    cairo_surface_destroy(surface);
}

// WebKitGTK gives pages the display's screen (ours is 1280x1024, a third of it at ratio 3): the
// page's screen is made the view's, as Chromium and Firefox are told. Read from the top page while
// it can be reached, so a size changed on a loaded page holds at once; a frame of another origin
// has the size its document began at. Media queries of the device's size are WebKit's own and
// stay the display's.
void emulateScreen(int width, int height)
{
    WebKitUserContentManager *scripts = webkit_web_view_get_user_content_manager(helper.view);
    webkit_user_content_manager_remove_all_scripts(scripts);
    // WIDTH and HEIGHT: what a frame that cannot reach the top page says.
    std::string source = R"((() => {
    const sides = {width: ['innerWidth', WIDTH], height: ['innerHeight', HEIGHT],
                   availWidth: ['innerWidth', WIDTH], availHeight: ['innerHeight', HEIGHT]};
    for (const [name, [side, given]] of Object.entries(sides)) {
        const own = Object.getOwnPropertyDescriptor(Screen.prototype, name);
        if (own && own.configurable)
            Object.defineProperty(Screen.prototype, name, {configurable: true, enumerable: own.enumerable,
                get() { try { return top[side]; } catch (e) { return given; } }});
    }
})();)";
    for (const auto &[name, value] :
         {std::pair{std::string("WIDTH"), width}, std::pair{std::string("HEIGHT"), height}}) {
        for (size_t at; (at = source.find(name)) != std::string::npos;)
            source.replace(at, name.size(), std::to_string(value));
    }
    WebKitUserScript *script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
    if (!helper.documentScript.empty()) {
        script = webkit_user_script_new(helper.documentScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(scripts, script);
        webkit_user_script_unref(script);
    }
}

void setSize(int width, int height, int scale)
{
    emulateScreen(width, height);
    if (scale != helper.scale) {
        GdkDisplay *display = gdk_display_get_default();
        if (GDK_IS_X11_DISPLAY(display))
            gdk_x11_display_set_window_scale(display, scale);
        helper.scale = scale;
    }
    // The off-screen window is exactly the view: the CSS viewport is the view's size.
    helper.width = width;
    helper.height = height;
    gtk_widget_set_size_request(GTK_WIDGET(helper.view), width, height);
    gtk_window_resize(GTK_WINDOW(helper.window), width, height);
}

// The web view, in the off-screen window in place of the one before, in a web context of its own:
// its website data (cookies, storage, caches, service workers) are in memory only, and go with it
// and its processes when the next one is made.
void makeView()
{
    if (helper.view) {
        g_signal_handlers_disconnect_matched(helper.view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                             nullptr);
        gtk_widget_destroy(GTK_WIDGET(helper.view));
        g_object_unref(helper.context);
    }
    helper.context = webkit_web_context_new_ephemeral();
    g_signal_connect(helper.context, "download-started", G_CALLBACK(onDownload), nullptr);
    helper.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", helper.context, nullptr));
    WebKitSettings *settings = webkit_web_view_get_settings(helper.view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    if (!helper.agent.empty())
        webkit_settings_set_user_agent(settings, helper.agent.c_str());
    g_signal_connect(helper.view, "script-dialog", G_CALLBACK(onDialog), nullptr);
    g_signal_connect(helper.view, "run-file-chooser", G_CALLBACK(onFileChooser), nullptr);
    g_signal_connect(helper.view, "permission-request", G_CALLBACK(onPermission), nullptr);
    g_signal_connect(helper.view, "print", G_CALLBACK(onPrint), nullptr);
    g_signal_connect(helper.view, "create", G_CALLBACK(onCreate), nullptr);
    g_signal_connect(helper.view, "decide-policy", G_CALLBACK(onPolicy), nullptr);
    g_signal_connect(helper.view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_connect(helper.view, "resource-load-started", G_CALLBACK(onResourceStarted), nullptr);
    g_signal_connect(helper.view, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
    g_signal_connect(helper.view, "web-process-terminated", G_CALLBACK(onTerminated), nullptr);
    gtk_container_add(GTK_CONTAINER(helper.window), GTK_WIDGET(helper.view));
    gtk_widget_set_size_request(GTK_WIDGET(helper.view), helper.width, helper.height);
    // A view's scripts are its own: the screen is the size's in the new one too.
    if (helper.width > 0 && helper.height > 0)
        emulateScreen(helper.width, helper.height);
    gtk_widget_show_all(helper.window);
}

std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find(' ', at);
        out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

int number(const std::string &text)
{
    return int(std::strtol(text.c_str(), nullptr, 10));
}

void request(const std::string &line)
{
    const std::vector<std::string> w = words(line);
    if (w.size() < 2)
        return;
    const unsigned long id = std::strtoul(w[0].c_str(), nullptr, 10);
    const std::string &verb = w[1];
    const std::string text = w.size() > 2 ? unbase64(w[2]) : std::string();
    if (verb == "size" && w.size() == 5) {
        setSize(number(w[2]), number(w[3]), number(w[4]));
        ok(id);
    } else if (verb == "agent") {
        helper.agent = text;
        WebKitSettings *settings = webkit_web_view_get_settings(helper.view);
        webkit_settings_set_user_agent(settings, text.empty() ? nullptr : text.c_str());
        ok(id);
    } else if (verb == "fresh") {
        endLoad("interrupted");
        helper.loadStarted = false;
        makeView();
        ok(id);
    } else if (verb == "document") {
        // Kept for every later document (the screen's script is added again with it).
        helper.documentScript = text;
        WebKitUserScript *script =
            webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(helper.view), script);
        webkit_user_script_unref(script);
        ok(id);
    } else if (verb == "load") {
        endLoad("interrupted");
        helper.load = id;
        helper.loadStarted = false;
        helper.loadError.clear();
        forgetRequests();
        webkit_web_view_load_uri(helper.view, text.c_str());
    } else if (verb == "stop") {
        endLoad("interrupted");
        helper.loadStarted = false;
        forgetRequests();
        webkit_web_view_stop_loading(helper.view);
        webkit_web_view_load_uri(helper.view, "about:blank");
        ok(id);
    } else if (verb == "restart") {
        endLoad("interrupted");
        helper.loadStarted = false;
        webkit_web_view_terminate_web_process(helper.view);
        ok(id);
    } else if (verb == "script") {
        webkit_web_view_call_async_javascript_function(helper.view, text.c_str(), gssize(text.size()),
                                                       nullptr, "resolvista", nullptr, nullptr, onScript,
                                                       reinterpret_cast<gpointer>(id));
    } else if (verb == "snapshot") {
        const bool whole = w.size() > 2 && w[2] == "1";
        webkit_web_view_get_snapshot(
            helper.view, whole ? WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT : WEBKIT_SNAPSHOT_REGION_VISIBLE,
            WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, onSnapshot, reinterpret_cast<gpointer>(id));
    } else {
        fail(id, "unknown request");
    }
}

gboolean onInput(gint fd, GIOCondition, gpointer)
{
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return G_SOURCE_CONTINUE;
    if (n <= 0) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    helper.input.append(buffer, size_t(n));
    size_t end;
    while ((end = helper.input.find('\n')) != std::string::npos) {
        const std::string line = helper.input.substr(0, end);
        helper.input.erase(0, end + 1);
        request(line);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("WebKitGTK/%u.%u.%u\n", webkit_get_major_version(), webkit_get_minor_version(),
                    webkit_get_micro_version());
        return 0;
    }
    // Our display has no GPU: buffers shared through DMA-BUF only cost time there (the first
    // frame after a load came a quarter of a second later, sizes later took ten times longer).
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "resolvista-webkit: no display to draw on\n");
        return 1;
    }
    // Nothing of a visit is kept: no cookies, caches or storage on disk.
    helper.window = gtk_offscreen_window_new();
    makeView();
    setSize(1024, 768, 1);
    WebKitSettings *settings = webkit_web_view_get_settings(helper.view);

    g_unix_fd_add(STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);
    answer(0, "ready " +
                  base64(std::to_string(webkit_get_major_version()) + '.' +
                         std::to_string(webkit_get_minor_version()) + '.' +
                         std::to_string(webkit_get_micro_version())) +
                  ' ' + base64(webkit_settings_get_user_agent(settings)));
    gtk_main();
    return 0;
}
