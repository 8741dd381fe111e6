// Plancher de mémoire pour tools/measure-memory.mjs : une fenêtre WebKitGTK nue de la taille de
// celle de Ventrel, sans rien de l'application. `webgl` : la page couvre la fenêtre d'une toile
// WebGL2 redessinée à chaque image, comme la carte ; sans argument, un simple fond. Ce que ses
// trois processus occupent, la plateforme le coûte avant toute donnée.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

constexpr const char* PLAIN_PAGE = "<!doctype html><body style='margin:0;background:#05080e'></body>";

constexpr const char* WEBGL_PAGE =
    "<!doctype html><body style='margin:0;background:#05080e;overflow:hidden'>"
    "<canvas id=c style='width:100vw;height:100vh;display:block'></canvas><script>"
    "const c=document.getElementById('c');c.width=innerWidth*devicePixelRatio;c.height=innerHeight*devicePixelRatio;"
    "const gl=c.getContext('webgl2',{antialias:false});let t=0;"
    "const frame=()=>{t+=0.01;gl.clearColor(0.02,0.03+0.02*Math.sin(t),0.05,1);gl.clear(gl.COLOR_BUFFER_BIT);"
    "requestAnimationFrame(frame);};requestAnimationFrame(frame);"
    "document.title=gl?'webgl2':'sans webgl';"
    "</script></body>";

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const bool webgl = argc > 1 && std::strcmp(argv[1], "webgl") == 0;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), webgl ? WEBGL_PAGE : PLAIN_PAGE, "about:blank");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
