// Source à placer dans un script de la page : `mapStats(renderer)` compte, par source du moteur,
// les tuiles vues et gardées hors de la vue, les images du style et leurs octets, les calques.
export const MAP_STATS = `
  const mapStats = (renderer) => {
    const style = renderer.style;
    const sources = {};
    let inView = 0;
    let cached = 0;
    for (const [id, manager] of Object.entries(style.tileManagers ?? {})) {
      const seen = Object.keys(manager._inViewTiles?._tiles ?? {}).length;
      const kept = manager._outOfViewCache?.order?.length ?? 0;
      const max = manager._outOfViewCache?.max ?? 0;
      sources[id] = { type: manager._source?.type, seen, kept, max };
      inView += seen;
      cached += kept;
    }
    const images = style.imageManager?.images ?? {};
    let imageBytes = 0;
    let imageCount = 0;
    for (const image of Object.values(images)) {
      imageCount += 1;
      imageBytes += image?.data?.data?.byteLength ?? 0;
    }
    return { layers: style._order?.length ?? 0, sourceCount: Object.keys(sources).length, inView, cached,
      imageCount, imageMB: imageBytes / 1048576, sources };
  };`;
