// Disposition et plateforme de la page, en un seul endroit : plateforme tactile (iOS ou Android)
// ou bureau, décidée avant la première image pour que la mise en page mobile s'applique d'emblée,
// disposition mobile en cours, système d'Apple. Module sans import : tout module peut le lire.

const FORCE_MOBILE_PARAM = 'mobile';
const FORCE_MOBILE_KEY = 'ventrel_force_mobile';

function forcedPlatform() {
  let value = null;
  try {
    value = new URLSearchParams(globalThis.location?.search ?? '').get(FORCE_MOBILE_PARAM);
    if (!value) value = globalThis.localStorage?.getItem(FORCE_MOBILE_KEY) ?? null;
  } catch {
    // lecture impossible : la détection continue par l'agent utilisateur
  }
  if (value === 'android') return 'android';
  if (value === 'ios' || value === '1' || value === 'true') return 'ios';
  return null;
}

function platformFromUserAgent() {
  const agent = String(globalThis.navigator?.userAgent ?? '').toLowerCase();
  if (agent.includes('android')) return 'android';
  if (agent.includes('iphone') || agent.includes('ipod') || agent.includes('ipad')) return 'ios';
  // Tablette qui se présente en ordinateur de bureau.
  if (agent.includes('macintosh') && Number(globalThis.navigator?.maxTouchPoints ?? 0) > 1) return 'ios';
  return null;
}

// "ios", "android" ou null (bureau) ; sans effet de bord.
export function detectMobilePlatform() {
  return forcedPlatform() ?? platformFromUserAgent();
}

// Détecte et, sur une plateforme tactile, pose les classes de la racine du document.
export function markMobilePlatform(root = globalThis.document?.documentElement) {
  const platform = detectMobilePlatform();
  if (platform && root) root.classList.add('is-mobile', `platform-${platform}`);
  return platform;
}

// Disposition tactile posée sur la racine (par la détection ou par un essai).
export function isMobileLayout(root = globalThis.document?.documentElement) {
  return root?.classList?.contains('is-mobile') ?? false;
}

// macOS ou iOS : touche Commande pour les raccourcis, boutons de fenêtre du système.
export function isApplePlatform() {
  const platform = String(globalThis.navigator?.platform ?? '').toLowerCase();
  const agent = String(globalThis.navigator?.userAgent ?? '').toLowerCase();
  return /mac|iphone|ipad|ipod/.test(platform) || agent.includes('macintosh');
}

const PROFILE_HEIGHT_DEFAULT_PX = 258;

// Hauteur du profil vertical ouvert (variable CSS --profile-height), 0 quand il est fermé : les
// cadrages de la carte la laissent libre en bas.
export function openProfileHeightPx(page = globalThis.document) {
  const panel = page?.getElementById?.('verticalProfilePanel');
  if (!panel || panel.hidden) return 0;
  const view = page.defaultView ?? globalThis;
  const value = Number.parseFloat(view.getComputedStyle?.(page.documentElement)?.getPropertyValue('--profile-height'));
  return Number.isFinite(value) ? value : PROFILE_HEIGHT_DEFAULT_PX;
}
