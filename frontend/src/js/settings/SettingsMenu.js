// Menu et écrans des paramètres. Corps provisoires : les écrans de paramètres les remplacent.

export function initSettingsMenu() {}
export function initSettingsPanel() {}
