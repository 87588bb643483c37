/* A plug-in in strict C11 against the header as shipped: the build fails on any warning. */
#include <ondrix_plugin.h>

ONDRIX_PLUGIN_EXPORT void Get_Workspace(const char *path) { (void)path; }

ONDRIX_PLUGIN_EXPORT void Send_RConnection(const OndrixConectorR *connector) {
  char erro[64];
  if (connector && connector->versao >= ONDRIX_PLUGIN_API_VERSION)
    (void)connector->Execute(connector->contexto, "1 + 1", erro, sizeof erro);
}

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  (void)index;
  *name = NULL;
  *doc = NULL;
  *ok = 0;
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) { (void)index; }

/* The lookup types match the declarations. */
const OndrixGetWorkspaceFn sdk_c11_get_workspace = Get_Workspace;
const OndrixSendRConnectionFn sdk_c11_send = Send_RConnection;
const OndrixGetLinkFn sdk_c11_get_link = GetLink;
const OndrixExecutaFn sdk_c11_executa = Executa;
