// Catalogue des messages : un module par groupe, chaque clé portant son texte français et son
// texte anglais côte à côte, pour que les deux langues aient toujours les mêmes clés, dans le
// même ordre.

import account from './messages/account.js';
import aircraft from './messages/aircraft.js';
import airport from './messages/airport.js';
import annotation from './messages/annotation.js';
import app from './messages/app.js';
import appUpdate from './messages/appUpdate.js';
import data from './messages/data.js';
import dev from './messages/dev.js';
import devo from './messages/devo.js';
import dialog from './messages/dialog.js';
import disclaimer from './messages/disclaimer.js';
import flight from './messages/flight.js';
import help from './messages/help.js';
import issue from './messages/issue.js';
import kb from './messages/kb.js';
import kneeboard from './messages/kneeboard.js';
import map from './messages/map.js';
import metarDecode from './messages/metarDecode.js';
import meteogram from './messages/meteogram.js';
import mobile from './messages/mobile.js';
import notam from './messages/notam.js';
import notamPanel from './messages/notamPanel.js';
import overlay from './messages/overlay.js';
import pdf from './messages/pdf.js';
import print from './messages/print.js';
import profile from './messages/profile.js';
import prompt from './messages/prompt.js';
import radial from './messages/radial.js';
import route from './messages/route.js';
import runway from './messages/runway.js';
import save from './messages/save.js';
import search from './messages/search.js';
import settings from './messages/settings.js';
import sia from './messages/sia.js';
import startup from './messages/startup.js';
import surface from './messages/surface.js';
import sync from './messages/sync.js';
import toolbar from './messages/toolbar.js';
import tracks from './messages/tracks.js';
import update from './messages/update.js';
import vac from './messages/vac.js';
import waypoint from './messages/waypoint.js';
import weather from './messages/weather.js';

// Ordre des groupes du catalogue.
export const MESSAGE_GROUPS = {
  app, startup, disclaimer, dialog, prompt, mobile, toolbar, settings, help, map, overlay, data,
  update, route, save, flight, aircraft, tracks, profile, weather, meteogram, metarDecode, airport,
  runway, surface, vac, sia, notam, notamPanel, search, radial, annotation, waypoint, devo, kb,
  kneeboard, print, pdf, account, sync, dev, issue, appUpdate,
};

function languageMap(index) {
  const messages = {};
  for (const group of Object.values(MESSAGE_GROUPS)) {
    for (const [key, texts] of Object.entries(group)) messages[key] = texts[index];
  }
  return Object.freeze(messages);
}

export const TRANSLATIONS = Object.freeze({ fr: languageMap(0), en: languageMap(1) });
