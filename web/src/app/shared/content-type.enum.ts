// Content kinds as the portals and screens name them.
export enum ContentType {
  STB = 'stb',
  VODS = 'vod',
  SERIES = 'series',
  ITV = 'itv',
  FAVORITES = 'favorites',
}
