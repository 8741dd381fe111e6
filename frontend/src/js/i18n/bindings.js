// Textes fixes du document réécrits à chaque changement de langue. Chaque liaison vise le premier
// élément qui répond au sélecteur (absent : ignoré) ; « groupAttribute » vise tous les éléments.
// Les libellés à texte de queue portent leur clé dans `data-i18n-tail` et ne sont pas listés ici.

const text = (selector, key) => ({ selector, key, form: 'text' });
const attribute = (selector, name, key) => ({ selector, key, form: 'attribute', attribute: name });
const placeholder = (selector, key) => ({ selector, key, form: 'placeholder' });
const groupAttribute = (selector, name, key) => ({ selector, key, form: 'groupAttribute', attribute: name });

const DISCLAIMER_PARAGRAPHS = [1, 2, 3, 4, 5, 6].map((n) => text(`[data-disclaimer-p="${n}"]`, `disclaimer.p${n}`));
const LANGUAGE_OPTIONS = ['fr', 'en'].map((code) => text(`#settingsLanguageOptions [data-language-option="${code}"]`, `settings.language.${code}`));
const SCALE_OPTIONS = ['compact', 'standard', 'confort', 'large'].map((key) => text(`#settingsScaleOptions [data-ui-scale="${key}"]`, `settings.scale.${key}`));

export const STATIC_BINDINGS = Object.freeze([
  // Écran de démarrage et avertissement.
  text('#startupSplashSub', 'startup.tagline'),
  text('#startupSplashStatus', 'startup.phase.init'),
  text('#startupDisclaimerTitle', 'disclaimer.title'),
  ...DISCLAIMER_PARAGRAPHS,
  text('#startupDisclaimerAccept', 'disclaimer.accept'),
  text('#startupDisclaimerDecline', 'disclaimer.decline'),

  // Barre d'outils.
  attribute('#saveBtn', 'title', 'toolbar.save.title'),
  attribute('#kneeboardBtn', 'title', 'toolbar.kneeboard.title'),
  attribute('#msrc-oaci', 'title', 'toolbar.mapSource.oaci.title'),
  attribute('#msrc-aip', 'title', 'toolbar.mapSource.aip.title'),
  attribute('#msrc-sat', 'title', 'toolbar.mapSource.sat.title'),
  attribute('#profileBtn', 'title', 'toolbar.profile.title'),
  attribute('#profileBtn', 'aria-label', 'toolbar.profile.aria'),

  // Panneau du profil vertical.
  attribute('#profileResizeGrip', 'title', 'profile.resize.title'),
  text('#profileClimbRateLabel', 'profile.rates.climb'),
  text('#profileDescentRateLabel', 'profile.rates.descent'),
  text('#profileGroundSpeedLabel', 'profile.rates.groundSpeed'),
  attribute('#dataBtn', 'title', 'toolbar.data.title'),
  attribute('#vacAutoBtn', 'title', 'settings.vacAuto.title'),
  attribute('#annotationToolsBtn', 'title', 'route.drawTools.title'),
  attribute('#annotationToolsBtn', 'aria-label', 'route.drawTools.aria'),
  attribute('#snapBtn', 'title', 'route.snap.title'),
  attribute('#snapBtn', 'aria-label', 'route.snap.aria'),

  // Boutons de la fenêtre sans cadre.
  attribute('#winMinBtn', 'title', 'toolbar.window.minimize.title'),
  attribute('#winMinBtn', 'aria-label', 'toolbar.window.minimize.aria'),
  attribute('#winMaxBtn', 'title', 'toolbar.window.maximize.title'),
  attribute('#winMaxBtn', 'aria-label', 'toolbar.window.maximize.aria'),
  attribute('#winCloseBtn', 'title', 'toolbar.window.close.title'),
  attribute('#winCloseBtn', 'aria-label', 'toolbar.window.close.aria'),

  // Panneau des calques aéronautiques.
  text('#overlayAeroTitle', 'overlay.title'),
  // Commandes météo du panneau des calques.
  text('#weatherSectionTitle', 'weather.title'),
  text('#weatherViewBtn', 'weather.view.label'),
  attribute('#weatherViewBtn', 'title', 'weather.view.title'),
  attribute('#weatherSection .weather-layer-grid', 'aria-label', 'weather.layer.aria'),
  ...['wind', 'temperature', 'cloud', 'isobars'].map((key) => text(`[data-weather-layer="${key}"] .weather-layer-label`, `weather.${key}`)),
  attribute('#weatherAltitudeSelect', 'aria-label', 'weather.altitude.aria'),
  text('#weatherTransparencyLabel', 'weather.transparency'),
  attribute('#weatherTransparency', 'aria-label', 'weather.transparency.aria'),
  text('#meteogramPickBtn', 'meteogram.button'),
  attribute('#meteogramPickBtn', 'title', 'meteogram.buttonTitle'),
  text('#weatherSourceNote', 'weather.sourceNote'),
  groupAttribute('#overlayPanel .overlay-expand-btn', 'title', 'overlay.filterByType'),

  // Signalement d'un problème.
  text('#issueReportBtn', 'dev.issue.label'),
  attribute('#issueReportBtn', 'title', 'dev.issue.title'),
  text('#issueReportTitleText', 'issue.title'),
  text('#issueReportKindLabel', 'issue.kind'),
  text('#issueReportKind option[value="bug"]', 'issue.bug'),
  text('#issueReportKind option[value="evolution"]', 'issue.evolution'),
  text('#issueReportTitleLabel', 'issue.summary'),
  placeholder('#issueReportTitle', 'issue.summary.placeholder'),
  text('#issueReportDescriptionLabel', 'issue.description'),
  placeholder('#issueReportDescription', 'issue.description.placeholder'),
  text('#issueReportScreenshotLabel', 'issue.screenshot'),
  text('#issueReportContextLabel', 'issue.context'),
  text('#issueReportRefreshBtn', 'issue.refresh'),
  text('#issueReportMsg', 'issue.loading'),

  // Paramètres et recherche.
  attribute('#settingsBtn', 'title', 'settings.button.title'),
  attribute('#settingsBtn', 'aria-label', 'settings.button.aria'),
  attribute('#settingsBackBtn', 'title', 'settings.back'),
  attribute('#settingsBackBtn', 'aria-label', 'settings.back'),
  attribute('#settingsMenu', 'aria-label', 'settings.menu.aria'),
  text('#settingsAircraftLabel', 'settings.aircraft.label'),
  text('#settingsLanguageLabel', 'settings.language.label'),
  attribute('#settingsLanguageOptions', 'aria-label', 'settings.language.aria'),
  ...LANGUAGE_OPTIONS,
  text('#settingsScaleLabel', 'settings.scale.label'),
  attribute('#settingsScaleOptions', 'aria-label', 'settings.scale.aria'),
  attribute('#settingsScaleOptions', 'title', 'settings.scale.title'),
  ...SCALE_OPTIONS,
  text('#settingsAccountLabel', 'settings.account.label'),
  text('#helpOpenBtn', 'settings.help.button'),
  attribute('#settingsSnapBtn', 'title', 'route.snap.title'),
  attribute('#settingsSnapBtn', 'aria-label', 'route.snap.aria'),
  placeholder('#globalSearchInput', 'search.placeholder'),
  attribute('#globalSearchInput', 'aria-label', 'search.aria'),

  // Panneau des données.
  text('#dataPanel .data-panel-header strong', 'data.panel.title'),
  text('#dataCountrySearchLabel', 'data.search.label'),
  placeholder('#dataCountrySearch', 'data.search.placeholder'),

  // Panneau des plans de vol, formulaire de création et bibliothèque.
  text('#savePanelTitle', 'save.panel.title'),
  attribute('#tracksBtn', 'title', 'tracks.button.title'),
  attribute('#tracksBtn', 'aria-label', 'tracks.button.title'),
  text('#tracksPanelTitle', 'tracks.panel.title'),
  text('#tracksHint', 'tracks.hint'),
  text('#nav-dirty-mark', 'save.dirty'),
  text('#newFlightPlanBtn', 'route.new.button'),
  attribute('#newFlightPlanBtn', 'title', 'route.new.title'),
  text('#newRouteHint', 'route.new.confirmText'),
  placeholder('#newRouteName', 'save.name.placeholder'),
  text('#newRouteDepartureLabel', 'route.new.departure'),
  placeholder('#newRouteDeparture', 'route.new.airfield.placeholder'),
  text('#newRouteArrivalLabel', 'route.new.arrival'),
  placeholder('#newRouteArrival', 'route.new.airfield.placeholder'),
  text('#newRouteAlternateLabel', 'route.new.alternate'),
  placeholder('#newRouteAlternate', 'route.new.airfield.placeholder'),
  text('#newRouteConfirmBtn', 'route.new.confirm'),
  text('#newRouteCancelBtn', 'route.new.cancel'),
  text('#activeNavLabel', 'save.active.label'),
  text('#exportActiveNavBtn', 'save.exportActive'),
  attribute('#exportActiveNavBtn', 'title', 'save.exportActive.title'),
  text('#importNavsText', 'save.import.label'),
  attribute('#importNavsLabel', 'title', 'save.import.title'),
  text('#openNavLabel', 'save.open.label'),
  text('#navLibraryTitle', 'save.open.label'),
  placeholder('#navLibraryFilter', 'save.summary.filter'),
  text('#closeNavLibrary', 'save.summary.close'),

  // Avis de mise à jour des données AIRAC.
  text('#dataUpdateToastTitle', 'update.toast.title'),
  text('#dataUpdateToastLater', 'update.toast.later'),
  text('#dataUpdateToastApply', 'update.toast.apply'),

  // Avis posé sur la carte.
  attribute('#mapNoticeClose', 'title', 'map.notice.close'),
  attribute('#mapNoticeClose', 'aria-label', 'map.notice.close'),

  // Profil vertical.
  attribute('#verticalProfilePanel', 'aria-label', 'profile.title'),
  attribute('#profileClimbRate', 'aria-label', 'aircraft.climb.title'),
  attribute('#profileDescentRate', 'aria-label', 'aircraft.descent.title'),
  attribute('#gs', 'aria-label', 'aircraft.groundSpeed.title'),

  // Outils de route : effacement confirmé sur place, intervalle des repères.
  text('#clearRouteConfirm > span', 'route.clear.confirm'),
  text('#clearRouteYes', 'route.clear.yes'),
  text('#clearRouteNo', 'route.new.cancel'),
  attribute('#routeTools .route-tick-choice', 'title', 'route.tick.title'),

  // Mises à jour de l'application dans les paramètres.
  text('#appUpdateBtn', 'appUpdate.panel.update'),
  text('#appUpdateCheckBtn', 'appUpdate.settings.check'),

  // Champs cachés de l'ancien panneau avion, encore lus par d'autres modules.
  attribute('#aircraftProfileSelect', 'aria-label', 'aircraft.profile.aria'),
  attribute('#aircraftProfileAdd', 'title', 'aircraft.profile.add.title'),
  attribute('#aircraftProfileDelete', 'title', 'aircraft.profile.delete.title'),
  attribute('#aircraftProfileName', 'aria-label', 'aircraft.profile.name.title'),
  attribute('#aircraftFuelBurn', 'aria-label', 'aircraft.fuelBurn.title'),
  attribute('#aircraftFuelCapacity', 'aria-label', 'aircraft.fuelCapacity.title'),
  attribute('#aircraftTickInterval', 'aria-label', 'aircraft.tick.title'),
]);
