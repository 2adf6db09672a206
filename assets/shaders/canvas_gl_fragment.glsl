// The OpenGL renderer's fragment shader (GLSL ES 1.00; the program text puts "#version 100",
// "#define SELECT_SHADER <type>" and, with glyph support, "#define ENABLE_GLYPH_TEXTURE"
// before this). One program per shader type: the type is chosen here at compile time.

precision highp float;

// Fourteen rows of parameters, in the order the renderer uploads them.
uniform vec4 frag[14];
uniform sampler2D tex;
#ifdef ENABLE_GLYPH_TEXTURE
uniform sampler2D glyphtex;
#endif

varying vec2 ftcoord;
varying vec2 fpos;

#define scissorMat mat3(frag[0].xyz, frag[1].xyz, frag[2].xyz)
#define paintMat mat3(frag[3].xyz, frag[4].xyz, frag[5].xyz)
#define innerCol frag[6]
#define outerCol frag[7]
#define scissorExt frag[8].xy
#define scissorScale frag[8].zw
#define extent frag[9].xy
#define radius frag[9].z
#define feather frag[9].w
#define strokeMult frag[10].x
#define strokeThr frag[10].y
#define texType int(frag[10].z)
#define glyphTextureType int(frag[11].x)
#define blurDirection frag[11].yz
#define blurSigma frag[11].w
#define blurCoeff frag[12].xyz

const float kTau = 6.28318530717958647692;

// The paint texture as texType says: 1 premultiplies, 2 reads one channel as all four.
vec4 convertTexel(vec4 texel) {
  if (texType == 1) return vec4(texel.rgb * texel.a, texel.a);
  if (texType == 2) return vec4(texel.r);
  return texel;
}

// Signed distance to a rounded rectangle of half extents ext (negative inside).
float sdroundrect(vec2 pt, vec2 ext, float rad) {
  vec2 e2 = ext - vec2(rad, rad);
  vec2 q = abs(pt) - e2;
  return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - rad;
}

float scissorMask(vec2 p) {
  vec2 s = abs((scissorMat * vec3(p, 1.0)).xy) - scissorExt;
  s = vec2(0.5, 0.5) - s * scissorScale;
  return clamp(s.x, 0.0, 1.0) * clamp(s.y, 0.0, 1.0);
}

// Anti-aliasing coverage from the tessellation's texture coordinates.
float strokeMask() {
#ifdef EDGE_AA
  return min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * strokeMult) * min(1.0, ftcoord.y);
#else
  return 1.0;
#endif
}

float boxGradientT(vec2 pt) {
  return clamp((sdroundrect(pt, extent, radius) + feather * 0.5) / feather, 0.0, 1.0);
}

// Clockwise from the top, 0 to 1.
float conicT(vec2 pt) { return -atan(pt.x, pt.y) / kTau + 0.5; }

// One direction of a Gaussian blur; the weights follow exp(-i^2 / (2 sigma^2)).
vec4 blur() {
  float n = ceil(1.5 * blurSigma);
  vec2 dir = blurDirection;
  float c0 = blurCoeff.x;
  float c1 = blurCoeff.y;
  float c2 = blurCoeff.z;
  vec4 sum = convertTexel(texture2D(tex, fpos / extent)) * c0;
  float weight = c0;
  c0 = c0 * c1;
  c1 = c1 * c2;
  for (int i = 1; i <= 12; ++i) {
    if (float(i) >= n) break;
    vec2 offset = float(i) * dir;
    sum += (convertTexel(texture2D(tex, (fpos - offset) / extent)) +
            convertTexel(texture2D(tex, (fpos + offset) / extent))) * c0;
    weight += 2.0 * c0;
    c0 = c0 * c1;
    c1 = c1 * c2;
  }
  return sum / weight;
}

void main(void) {
#if SELECT_SHADER == 6
  gl_FragColor = convertTexel(texture2D(tex, ftcoord)) * innerCol;
#else
  float strokeAlpha = strokeMask();
  if (strokeAlpha < strokeThr) discard;
#if SELECT_SHADER == 4
  gl_FragColor = blur();
#else
  vec2 pt = (paintMat * vec3(fpos, 1.0)).xy;
  vec4 color;
#if SELECT_SHADER == 0
  color = mix(innerCol, outerCol, boxGradientT(pt));
#elif SELECT_SHADER == 1
  color = convertTexel(texture2D(tex, pt / extent)) * innerCol;
#elif SELECT_SHADER == 2
  color = vec4(1.0);
#elif SELECT_SHADER == 3
  color = texture2D(tex, vec2(boxGradientT(pt), 0.0));
#elif SELECT_SHADER == 5
  color = innerCol;
#elif SELECT_SHADER == 8
  color = mix(innerCol, outerCol, conicT(pt));
#elif SELECT_SHADER == 9
  color = texture2D(tex, vec2(conicT(pt), 0.0));
#else
  color = vec4(0.0, 0.0, 1.0, 1.0);
#endif
  float mask = scissorMask(fpos);
#ifdef ENABLE_GLYPH_TEXTURE
  if (glyphTextureType != 0) {
    vec4 m = texture2D(glyphtex, ftcoord);
    if (glyphTextureType == 1) {
      m = vec4(m.r);
    } else {
      color = vec4(1.0);
      m = vec4(m.rgb * m.a, m.a);
    }
    color *= m * mask;
  } else
#endif
  {
#if SELECT_SHADER != 2
    color *= strokeAlpha * mask;
#endif
  }
  gl_FragColor = color;
#endif
#endif
}
