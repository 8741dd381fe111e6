// Plancher de la plateforme pour tools/measure-first-paint.sh : une fenêtre WebKitGTK nue, de la
// taille de celle de Ventrel, montrée d'emblée, dont la page n'a qu'un pavé de la couleur que la
// sonde attend à l'endroit du bouton d'acceptation. Ce qu'elle met à peindre ce pavé est le temps
// que l'application ne peut pas gagner (édition des liens, GTK, processus web, première image).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><body style='margin:0;background:#05080e'>"
                              "<div style='position:absolute;left:850px;top:720px;width:100px;height:25px;"
                              "background:#00c8ff'></div></body>",
                              "about:blank");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
