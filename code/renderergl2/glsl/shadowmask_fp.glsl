// shadowmask: the sun's shadow at every screen pixel, 1 lit and 0 shadowed,
// from the depth buffer and up to four cascades of shadow maps.
uniform sampler2D u_ScreenDepthMap;

uniform sampler2DShadow u_ShadowMap;
#if defined(USE_SHADOW_CASCADE)
uniform sampler2DShadow u_ShadowMap2;
uniform sampler2DShadow u_ShadowMap3;
uniform sampler2DShadow u_ShadowMap4;
#endif

uniform mat4 u_ShadowMvp;
#if defined(USE_SHADOW_CASCADE)
uniform mat4 u_ShadowMvp2;
uniform mat4 u_ShadowMvp3;
uniform mat4 u_ShadowMvp4;
#endif

uniform vec3 u_ViewOrigin;
uniform vec4 u_ViewInfo;  // zfar / znear, zfar, 1/width, 1/height

varying vec2 var_DepthTex;
varying vec3 var_ViewDir;

// the largest error of a 24-bit depth buffer
#define DEPTH_MAX_ERROR 0.000000059604644775390625

// e^pi and 2^sqrt(2)
float random(vec2 p)
{
	const vec2 r = vec2(23.1406926327792690, 2.6651441426902251);
	return mod(123456789.0, 0.0000001 + 256.0 * dot(p, r));
}

#if defined(USE_SHADOW_FILTER)
float Compare(sampler2DShadow shadowmap, vec2 st, float dist, mat2 rmat, vec2 point)
{
	return shadow2D(shadowmap, vec3(st + rmat * point, dist));
}
#endif

float PCF(sampler2DShadow shadowmap, vec2 st, float dist)
{
#if defined(USE_SHADOW_FILTER)
	float scale = 2.0 / r_shadowMapSize;
	float r = random(var_DepthTex.xy);
	mat2 rmat = mat2(cos(r), sin(r), -sin(r), cos(r)) * scale;

	// the Poisson disc's first three points, or all nine
	float sum = Compare(shadowmap, st, dist, rmat, vec2(-0.7055767, 0.196515));
	sum += Compare(shadowmap, st, dist, rmat, vec2(0.3524343, -0.7791386));
	sum += Compare(shadowmap, st, dist, rmat, vec2(0.2391056, 0.9189604));
#if defined(USE_SHADOW_FILTER2)
	sum += Compare(shadowmap, st, dist, rmat, vec2(-0.07580382, -0.09224417));
	sum += Compare(shadowmap, st, dist, rmat, vec2(0.5784913, -0.002528916));
	sum += Compare(shadowmap, st, dist, rmat, vec2(0.192888, 0.4064181));
	sum += Compare(shadowmap, st, dist, rmat, vec2(-0.6335801, -0.5247476));
	sum += Compare(shadowmap, st, dist, rmat, vec2(-0.5579782, 0.7491854));
	sum += Compare(shadowmap, st, dist, rmat, vec2(0.7320465, 0.6317794));
	return sum * 0.11111;
#else
	return sum * 0.33333;
#endif
#else
	return shadow2D(shadowmap, vec3(st, dist));
#endif
}

// eye distance over zfar: znear/zfar at depth 0, 1 at depth 1
float getLinearDepth(sampler2D depthMap, vec2 tex, float zFarDivZNear)
{
	float sampleZ = texture2D(depthMap, tex).r - DEPTH_MAX_ERROR;
	return 1.0 / mix(zFarDivZNear, 1.0, sampleZ);
}

bool InsideCascade(vec4 p)
{
	return all(lessThan(abs(p.xyz), vec3(abs(p.w))));
}

void main()
{
	float depth = getLinearDepth(u_ScreenDepthMap, var_DepthTex, u_ViewInfo.x);
	// pulled half a near-plane distance towards the eye as a bias
	vec4 biasPos = vec4(u_ViewOrigin + var_ViewDir * (depth - 0.5 / u_ViewInfo.x), 1.0);

	vec4 shadowpos = u_ShadowMvp * biasPos;
	float result;

#if defined(USE_SHADOW_CASCADE)
	if (InsideCascade(shadowpos))
	{
#endif
		shadowpos.xyz = shadowpos.xyz * (0.5 / shadowpos.w) + vec3(0.5);
		result = PCF(u_ShadowMap, shadowpos.xy, shadowpos.z);
#if defined(USE_SHADOW_CASCADE)
	}
	else
	{
		shadowpos = u_ShadowMvp2 * biasPos;
		if (InsideCascade(shadowpos))
		{
			shadowpos.xyz = shadowpos.xyz * (0.5 / shadowpos.w) + vec3(0.5);
			result = PCF(u_ShadowMap2, shadowpos.xy, shadowpos.z);
		}
		else
		{
			shadowpos = u_ShadowMvp3 * biasPos;
			if (InsideCascade(shadowpos))
			{
				shadowpos.xyz = shadowpos.xyz * (0.5 / shadowpos.w) + vec3(0.5);
				result = PCF(u_ShadowMap3, shadowpos.xy, shadowpos.z);
			}
			else
			{
				shadowpos = u_ShadowMvp4 * biasPos;
				shadowpos.xyz = shadowpos.xyz * (0.5 / shadowpos.w) + vec3(0.5);
				result = PCF(u_ShadowMap4, shadowpos.xy, shadowpos.z);
			}
		}
	}
#endif

	gl_FragColor = vec4(vec3(result), 1.0);
}
